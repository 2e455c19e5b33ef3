// The byte strings both sides agree on, checked in both decoding modes.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

namespace tarvex::wire {
namespace {

using test::from_hex;

// One table entry: the expected bytes plus closures that capture a typed value, so entries of
// different types share one vector.
struct Golden {
  std::string name;
  Bytes bytes;
  // Writes the captured value in the given mode; the tests expect both modes to produce the same
  // bytes.
  std::function<std::expected<Bytes, WireError>(const Mode&)> encode;
  // Empty when the bytes decode to the value in that mode, else what went wrong.
  std::function<std::string(std::span<const std::uint8_t>, const Mode&)> check_decode;
};

// Builds an entry from a value and its expected hex text, converting the text with from_hex.
template <class T>
Golden golden(std::string name, T value, std::string_view hex) {
  // Both closures capture their own copy of `value`, so the entry still holds it after golden
  // returns.
  return {std::move(name), from_hex(hex),
          [value](const Mode& mode) { return wire::encode(value, mode); },
          [value](std::span<const std::uint8_t> bytes, const Mode& mode) -> std::string {
            // The decode goes through decode<T>, so in the shell's mode finish() also runs and
            // refuses bytes left over.
            auto decoded = decode<T>(bytes, mode);
            // A failed decode yields the mode's own error message, which the leftover and
            // truncation tests compare word for word.
            if (!decoded) return decoded.error().message;
            // Compares with T's operator==, so a decode that succeeds but yields another value
            // still counts as a failure.
            return *decoded == value ? "" : "decoded to another value";
          }};
}

// Built once, on the first call, as a function-local static; every test iterates the same entries
// through the returned reference.
const std::vector<Golden>& table() {
  // "record without fields" encodes to zero bytes, so the truncation test has no prefix to cut for
  // it and its leftover case is a single zero byte.
  static const std::vector<Golden> cases = {
      // The core's examples.
      golden("Start", Event(Event::Start{}), "00000000"),
      golden("CliLinked Declined", Event(Event::CliLinked{CliLink::Declined{}}),
             "13000000 03000000"),
      golden("OpenDatabase db", Event(Event::OpenDatabase{"db"}), "02000000 0200000000000000 6462"),
      golden("TablesLoaded: id then output, no count",
             Event(Event::TablesLoaded{"d", TablesOutput::Loaded{}}),
             "04000000 0100000000000000 64 00000000 0000000000000000"),
      golden("one Render request with id 0",
             RequestList{Request{.id = 0, .effect = Effect::Render{}}},
             "0100000000000000 00000000 00000000"),
      golden("empty request list", RequestList{}, "0000000000000000"),
      golden("QueryShape editable, page 100/0",
             QueryShape{.editable = true, .page = Page{.limit = 100, .offset = 0}},
             "01 00 01 6400000000000000 0000000000000000"),
      // The shell's examples.
      golden("Event.runQuery", Event(Event::RunQuery{}), "07000000"),
      golden("Event.checkForUpdates", Event(Event::CheckForUpdates{}), "12000000"),
      golden("Event.openDatabase a", Event(Event::OpenDatabase{"a"}),
             "02000000 0100000000000000 61"),
      golden("Event.openTable t", Event(Event::OpenTable{DatabaseTable{.name = "t"}}),
             "03000000 00 0100000000000000 74"),
      golden("Event.openTable public.t",
             Event(Event::OpenTable{DatabaseTable{.schema = "public", .name = "t"}}),
             "03000000 01 0600000000000000 7075626C6963 0100000000000000 74"),
      golden("Event.editQuery sort 2 descending",
             Event(Event::EditQuery{QueryEdit::SortBy{ColumnSort{2, SortDirection::Descending}}}),
             "06000000 00000000 02000000 01000000"),
      golden("Event.editQuery nextPage", Event(Event::EditQuery{QueryEdit::NextPage{}}),
             "06000000 02000000"),
      golden("Event.resizeColumn 1 at 200", Event(Event::ResizeColumn{ColumnWidth{1, 200}}),
             "10000000 01000000 C8000000"),
      golden("ColumnWidth 1 at 200", ColumnWidth{1, 200}, "01000000 C8000000"),
      golden("UpdaterStart.started", UpdaterStart::Started, "00000000"),
      golden("UpdaterStart.missing", UpdaterStart::Missing, "01000000"),
      golden("CliLink.failed x", CliLink(CliLink::Failed{"x"}), "04000000 0100000000000000 78"),
      golden("QueryOperation 1 d postgres s",
             QueryOperation{.run_id = 1,
                            .database_id = "d",
                            .dialect = Dialect::Postgres,
                            .sql = "s",
                            .tables = {}},
             "0100000000000000 0100000000000000 64 01000000 0100000000000000 73"
             " 0000000000000000"),
      golden("empty Requests", Requests{}, "0000000000000000"),
      golden("render request with id 5", Requests{{Request{.id = 5, .effect = Effect::Render{}}}},
             "0100000000000000 05000000 00000000"),
      golden("cancel request with id 9 for run 3",
             Requests{{Request{.id = 9, .effect = Effect::Cancel{CancelOperation{3}}}}},
             "0100000000000000 09000000 03000000 0300000000000000"),
      golden("record without fields", RenderOperation{}, ""),
      golden("empty text", std::string(), "0000000000000000"),
      golden("absent optional text", std::optional<std::string>(), "00"),
      golden("present empty text", std::optional<std::string>(""), "01 0000000000000000"),
      golden("absent leave warning", std::optional<LeaveWarning>(), "00"),
      golden("leave warning runningQuery", std::optional(LeaveWarning::RunningQuery),
             "01 01000000"),
  };
  return cases;
}

// The two modes every test runs; name_of tells them apart by address, so entries must be the
// objects that Mode::core() and Mode::shell() return.
const Mode* const kModes[] = {&Mode::core(), &Mode::shell()};

const char* name_of(const Mode* mode) { return mode == &Mode::core() ? "core" : "shell"; }

// For each entry, each writing mode must produce exactly the fixed bytes, and each reading mode
// must decode them back to the value: four decodes per entry.
TEST(WireGolden, EachModeWritesTheBytesAndReadsWhatEitherWrites) {
  for (const auto& c : table()) {
    for (const Mode* writer : kModes) {
      auto bytes = c.encode(*writer);
      ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error().message;
      EXPECT_EQ(*bytes, c.bytes) << c.name << " written by " << name_of(writer);
      for (const Mode* reader : kModes) {
        EXPECT_EQ(c.check_decode(*bytes, *reader), "")
            << c.name << " written by " << name_of(writer) << ", read by " << name_of(reader);
      }
    }
  }
}

TEST(WireGolden, OnlyTheCoreIgnoresBytesLeftOver) {
  for (const auto& c : table()) {
    SCOPED_TRACE(c.name);
    Bytes longer = c.bytes;
    // One zero byte after a complete encoding. The core reads a prefix and ignores it; the shell's
    // finish() reports the trailing bytes.
    longer.push_back(0);
    EXPECT_EQ(c.check_decode(longer, Mode::core()), "");
    EXPECT_EQ(c.check_decode(longer, Mode::shell()), "Some input bytes were not read");
  }
}

TEST(WireGolden, EveryTruncationEndsEarly) {
  for (const auto& c : table()) {
    // Every strict prefix, from empty up to one byte short. For "Start" ("00000000") that means
    // cuts of 0 to 3 bytes, each too short for the 4-byte case index.
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      SCOPED_TRACE(c.name + " cut at " + std::to_string(n));
      std::span<const std::uint8_t> prefix(c.bytes.data(), n);
      // Both modes fail with their early-end error, each in its own wording, wherever the cut
      // falls.
      EXPECT_EQ(c.check_decode(prefix, Mode::core()), "io error: unexpected end of input");
      EXPECT_EQ(c.check_decode(prefix, Mode::shell()), "Input is too small");
    }
  }
}

}  // namespace
}  // namespace tarvex::wire
