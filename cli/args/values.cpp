/*
 * Builds the value parsers that turn one raw argument into a Value or a ValueError, and implements
 * lookups on Command and Matches. Lookups scan linearly and return the first match, or null or an
 * empty span. Matches keeps each id's values in arrival order, so repeated options read back in
 * the order given. Error::render returns the styled text or that text with escapes stripped.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "cli/args/args.h"
#include "cli/args/style.h"
#include "util/utf8.h"

namespace tarvex::args {
namespace value {

ValueParser text() {
  return [](std::string_view raw) -> std::expected<Value, ValueError> {
    // Text that is not valid UTF-8 is refused with an empty message.
    if (!utf8::valid(raw)) return std::unexpected(ValueError{ValueError::Kind::InvalidUtf8, {}});
    return Value(std::string(raw));
  };
}

ValueParser os_string() {
  return [](std::string_view raw) -> std::expected<Value, ValueError> {
    // Bytes are taken as given, with no UTF-8 check, so raw bytes pass. Only an empty value such
    // as --path= is refused.
    if (raw.empty()) {
      return std::unexpected(ValueError{ValueError::Kind::Invalid, "a value must not be empty"});
    }
    return Value(std::string(raw));
  };
}

ValueParser u32(std::string range) {
  // range is moved into the parser and becomes the message of every out-of-range error.
  return [range = std::move(range)](std::string_view raw) -> std::expected<Value, ValueError> {
    const auto refused = [] {
      return std::unexpected(
          ValueError{ValueError::Kind::Invalid, "expected a whole number from 0 to 4294967295"});
    };
    const auto out_of_range = [&] {
      return std::unexpected(ValueError{ValueError::Kind::OutOfRange, range});
    };
    // A leading minus is removed before the digit check, so -1 is reported as out of range rather
    // than malformed. A plus sign fails the digit check.
    const bool negative = raw.starts_with('-');
    const std::string_view digits = negative ? raw.substr(1) : raw;
    if (digits.empty()) return refused();
    std::uint64_t n = 0;
    bool above = false;
    for (const char c : digits) {
      if (c < '0' || c > '9') return refused();
      // n is capped at one past the u32 maximum, so long digit strings cannot overflow the 64-bit
      // accumulator; a capped n stays capped. For example, 4294967296 and 77777777777 both end at
      // the cap and count as above.
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                  std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1);
      above = n > std::numeric_limits<std::uint32_t>::max();
    }
    // "-0" is no number below zero, only a spelling the form does not allow.
    if (negative) return n == 0 ? refused() : out_of_range();
    if (above) return out_of_range();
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
    // The first entry with the id is returned; an id never added gives an empty span.
    if (key == id) return values;
  }
  return {};
}

void Matches::add(std::string_view id, Value value) {
  // A value joins its id's existing list, or starts a new list at the end, so ids keep first-seen
  // order.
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
