// Decoding modes of the bridge encoding: the core's (lenient about trailing
// bytes, no length or depth limits) and the shell's (every byte used, lengths
// below 2^31, a container-depth budget). A mode is a policy handed to the
// reader and the writer; it owns every failure text of the encoding, each
// written once in mode.cpp. Modes are immutable; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex::wire {

// The one text of a failed decode or encode.
struct WireError {
  std::string message;
  bool operator==(const WireError&) const = default;
};

class Mode {
 public:
  // The core's reading: bytes after a complete value are ignored; texts are
  // the core's.
  static const Mode& core();
  // The shell's reading: every byte must be used, lengths of 2^31 or more are
  // refused on read and write, nesting is limited to `kShellDepthBudget`.
  static const Mode& shell();

  // Containers (records and enumeration values) the shell allows nested. Deep
  // enough for any real tree of groups, shallow enough that reading or writing
  // the deepest value stays far inside a thread's stack.
  static constexpr std::uint64_t kShellDepthBudget = 1024;

  bool refuses_trailing_bytes() const { return kind_ == Kind::Shell; }
  // Largest text or list length allowed, on read and on write.
  std::uint64_t max_length() const { return max_length_; }
  std::uint64_t depth_budget() const { return depth_budget_; }

  // Failure texts.
  WireError early_end() const;
  WireError bad_bool(std::uint8_t byte) const;
  WireError bad_option_tag(std::uint8_t byte) const;
  // `position` is the byte offset of the first ill-formed sequence in the text.
  WireError bad_utf8(std::size_t position) const;
  WireError bad_variant(std::string_view type, std::uint32_t index, std::uint32_t count) const;
  WireError bad_length() const;         // a length above max_length() read
  WireError unwritable_length() const;  // a length above max_length() written
  WireError too_deep() const;
  WireError trailing_bytes() const;

 private:
  enum class Kind { Core, Shell };
  constexpr Mode(Kind kind, std::uint64_t max_length, std::uint64_t depth_budget)
      : kind_(kind), max_length_(max_length), depth_budget_(depth_budget) {}

  Kind kind_;
  std::uint64_t max_length_;
  std::uint64_t depth_budget_;
};

}  // namespace tarvex::wire
