#include "engine/parameters.h"

#include <charconv>
#include <limits>

#include "util/utf8.h"

namespace tarvex {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang does not deduce aggregate bases without it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `pos`.
std::optional<char32_t> read_hex4(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(d);
  }
  return value;
}

// The value of a text that is exactly one JSON string literal (quotes
// included), or nothing. Unpaired surrogate escapes, raw control characters
// and ill-formed UTF-8 are refused, as a JSON reader refuses them.
std::optional<std::string> json_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::string out;
  std::size_t pos = 1;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      if (pos + 1 != text.size()) return std::nullopt;  // something after the string
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      auto d = utf8::decode(text, pos);
      if (!d) return std::nullopt;
      out.append(text.substr(pos, d->length));
      pos += d->length;
      continue;
    }
    if (pos + 1 >= text.size()) return std::nullopt;
    const char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = read_hex4(text, pos);
        if (!unit) return std::nullopt;
        pos += 4;
        char32_t scalar = *unit;
        if (scalar >= 0xDC00 && scalar <= 0xDFFF) return std::nullopt;
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
          if (pos + 2 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') {
            return std::nullopt;
          }
          auto low = read_hex4(text, pos + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          pos += 6;
          scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, scalar);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::string ParameterError::display() const {
  return std::visit(
      Overloaded{
          [](const InvalidString& e) {
            return fmt::format("Parameter {}: invalid double-quoted string literal", e.position);
          },
          [](const IntegerOutOfRange& e) {
            return fmt::format("Parameter {}: integer is outside the signed 64-bit range",
                               e.position);
          },
          [](const CountMismatch& e) {
            return fmt::format("Expected {} parameter values, received {}", e.expected, e.actual);
          },
          [](const InvalidNumber& e) {
            return fmt::format("Parameter {}: invalid numeric value", e.position);
          },
          [](const PrecisionLoss& e) {
            return fmt::format(
                "Parameter {}: value cannot round-trip through a {}-bit float without decimal "
                "precision loss",
                e.position, e.bits);
          },
          [](const OutOfTypeRange& e) {
            return fmt::format("Parameter {}: integer is outside the {}", e.position, e.range);
          },
          [](const IncompatibleType& e) {
            return fmt::format("Parameter {}: {} is incompatible with database type {}", e.position,
                               e.parameter, e.database_type);
          },
          [](const NulByte& e) {
            return fmt::format("Parameter {}: text cannot contain NUL bytes", e.position);
          },
      },
      value);
}

Error to_error(const ParameterError& error) { return error::message(error.display()); }

namespace parameters {

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<QueryParameter, ParameterError> parse_parameter(std::string_view text,
                                                              std::size_t position) {
  if (text.starts_with('"')) {
    auto decoded = json_string(text);
    if (!decoded) return std::unexpected(ParameterError{ParameterError::InvalidString{position}});
    return QueryParameter{QueryParameter::Text{std::move(*decoded)}};
  }
  if (text == "null" || text == "NULL") return QueryParameter{QueryParameter::Null{}};
  if (text == "true" || text == "TRUE") return QueryParameter{QueryParameter::Boolean{true}};
  if (text == "false" || text == "FALSE") return QueryParameter{QueryParameter::Boolean{false}};

  const std::string_view rest = text.starts_with('-') ? text.substr(1) : text;
  if (digits(rest)) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return std::unexpected(ParameterError{ParameterError::IntegerOutOfRange{position}});
    }
    return QueryParameter{QueryParameter::Integer{value}};
  }
  if (auto point = rest.find('.'); point != std::string_view::npos) {
    if (digits(rest.substr(0, point)) && digits(rest.substr(point + 1))) {
      return QueryParameter{DecimalParameter(std::string(text))};
    }
  }
  return QueryParameter{QueryParameter::Text{std::string(text)}};
}

}  // namespace parameters

QueryParameters QueryParameters::text(std::initializer_list<std::string_view> texts) {
  std::vector<QueryParameter> values;
  values.reserve(texts.size());
  for (std::string_view t : texts)
    values.push_back(QueryParameter{QueryParameter::Text{std::string(t)}});
  return QueryParameters(std::move(values));
}

std::expected<std::span<const QueryParameter>, ParameterError> QueryParameters::values_for(
    std::size_t count) const {
  if (values_.size() != count) {
    return std::unexpected(ParameterError{ParameterError::CountMismatch{count, values_.size()}});
  }
  return std::span<const QueryParameter>(values_);
}

}  // namespace tarvex
