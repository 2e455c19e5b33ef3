#include <cstdint>
#include <limits>

#include "cli/args/args.h"
#include "cli/args/style.h"
#include "util/utf8.h"

namespace tarvex::args {
namespace value {

ValueParser text() {
  return [](std::string_view raw) -> std::expected<Value, ValueError> {
    if (!utf8::valid(raw)) return std::unexpected(ValueError{ValueError::Kind::InvalidUtf8, {}});
    return Value(std::string(raw));
  };
}

ValueParser os_string() {
  return [](std::string_view raw) -> std::expected<Value, ValueError> {
    if (raw.empty()) {
      return std::unexpected(ValueError{ValueError::Kind::Invalid, "a value must not be empty"});
    }
    return Value(std::string(raw));
  };
}

ValueParser u32() {
  return [](std::string_view raw) -> std::expected<Value, ValueError> {
    const auto refused = [] {
      return std::unexpected(
          ValueError{ValueError::Kind::Invalid, "expected a whole number from 0 to 4294967295"});
    };
    if (raw.empty()) return refused();
    std::uint64_t n = 0;
    for (const char c : raw) {
      if (c < '0' || c > '9') return refused();
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > std::numeric_limits<std::uint32_t>::max()) return refused();
    }
    return Value(static_cast<std::uint32_t>(n));
  };
}

}  // namespace value

const Arg* Command::find(std::string_view id) const {
  for (const Arg& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const Command* Command::subcommand(std::string_view wanted) const {
  for (const Command& command : subcommands) {
    if (command.name == wanted) return &command;
  }
  return nullptr;
}

std::span<const Value> Matches::values(std::string_view id) const {
  for (const auto& [key, values] : values_) {
    if (key == id) return values;
  }
  return {};
}

void Matches::add(std::string_view id, Value value) {
  for (auto& [key, values] : values_) {
    if (key == id) {
      values.push_back(std::move(value));
      return;
    }
  }
  values_.emplace_back(std::string(id), std::vector<Value>{std::move(value)});
}

std::string Error::render(bool colour) const { return colour ? styled_ : strip_escapes(styled_); }

}  // namespace tarvex::args
