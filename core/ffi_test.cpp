// The C interface through the real exports of libtarvex_core.so: exactly the
// nine functions exported, frames in and out, "invalid argument" for every
// bad argument of every export, the status and out rules, the request ids of
// a fresh object, the resolve failures, the free functions and the empty
// buffer.
#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/ffi_test_support.h"
#include "core/tarvex_core.h"
#include "core/test_support.h"
#include "testing/program.h"
#include "wire/codec.h"
#include "wire/random_values_test_support.h"

// Declared with C linkage so the test can call a function compiled as C; CallableFromC checks only
// the number it returns.
extern "C" std::size_t tarvex_c_caller_round_trip(void);

namespace tarvex {
namespace {

using test::Buffer;
using test::Bytes;
using test::frame;
using test::frame_of;
using test::status_text;

// The status text that every refused argument gets back, read through Buffer::text as the payload
// of the status frame.
constexpr std::string_view kInvalid = "invalid argument";

// A buffer that no export may write: the out slot of a failed call.
std::uint8_t sentinel = 0;
// Each of the four fields is set to a value that no export returns, so a write to any one field of
// the out slot shows up in untouched.
const CoreBuffer kUntouched{&sentinel, 0x11, 0x22, 0x33};

// Compares field by field; true only while all four fields still equal those of kUntouched.
bool untouched(const CoreBuffer& buffer) {
  return buffer.data == kUntouched.data && buffer.len == kUntouched.len &&
         buffer.capacity == kUntouched.capacity && buffer.align == kUntouched.align;
}

// No export can unwind into its caller.
static_assert(noexcept(bridge_init_class_tarvex_app_ffi_core_ffi_new()));
// noexcept inspects only the declaration at compile time, so none of these calls runs and their 0
// and nullptr arguments are never passed.
static_assert(noexcept(bridge_release_class_tarvex_app_ffi_core_ffi(0)));
static_assert(noexcept(bridge_method_class_tarvex_app_ffi_core_ffi_update(0, nullptr, 0, nullptr)));
static_assert(noexcept(bridge_method_class_tarvex_app_ffi_core_ffi_resolve(0, 0, nullptr, 0,
                                                                           nullptr)));
static_assert(noexcept(bridge_method_class_tarvex_app_ffi_core_ffi_view(0)));
static_assert(noexcept(bridge_function_tarvex_app_ffi_run_query(nullptr, 0, nullptr)));
static_assert(noexcept(bridge_function_tarvex_app_ffi_fetch_tables(nullptr, 0)));
static_assert(noexcept(bridge_function_tarvex_app_ffi_cancel_query(0)));
static_assert(noexcept(bridge_free_buf(CoreBuffer{})));

class Ffi : public test::CoreTest {};

TEST(FfiLibrary, ExportsExactlyTheNineFunctions) {
  // nm -D --defined-only lists the dynamic symbols the library itself defines; the path is quoted
  // so that a space in it survives the shell.
  const std::string command =
      std::string("nm -D --defined-only '") + test::built_path(TARVEX_CORE_LIBRARY) + "'";
  // NOLINTNEXTLINE(cert-env33-c): a fixed command; only the build names the library's path
  FILE* nm = ::popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  std::array<char, 512> line{};
  // Each nm line reads like "0000000000012340 T bridge_free_buf\n": the newline and any trailing
  // spaces go, then the text after the last space is the name. A line with no space gives rfind
  // npos, and npos + 1 wraps to 0, so the whole line is kept.
  while (std::fgets(line.data(), static_cast<int>(line.size()), nm) != nullptr) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  // A nonzero exit status means nm failed, so an empty name set is never taken for a library with
  // no exports.
  ASSERT_EQ(::pclose(nm), 0);
  // A set ignores order and duplicates, so this fails on any extra or missing export but not on
  // the order nm prints them in.
  EXPECT_EQ(names, (std::set<std::string>{
                       "bridge_init_class_tarvex_app_ffi_core_ffi_new",
                       "bridge_release_class_tarvex_app_ffi_core_ffi",
                       "bridge_method_class_tarvex_app_ffi_core_ffi_update",
                       "bridge_method_class_tarvex_app_ffi_core_ffi_resolve",
                       "bridge_method_class_tarvex_app_ffi_core_ffi_view",
                       "bridge_function_tarvex_app_ffi_run_query",
                       "bridge_function_tarvex_app_ffi_fetch_tables",
                       "bridge_function_tarvex_app_ffi_cancel_query",
                       "bridge_free_buf",
                   }));
}

// The 20 bytes are laid out like the smoke test's output: a 4-byte frame count, the list's 8-byte
// count, a 4-byte id and a 4-byte case index.
TEST(FfiLibrary, CallableFromC) {
  // One Render request: a count, an id and the Render case index.
  EXPECT_EQ(tarvex_c_caller_round_trip(), 4u + 8u + 4u + 4u);
}

// One bad argument for the calls that read a frame.
struct BadArgument {
  // Shown only in the trace message, so a failure names the case.
  std::string name;
  const std::uint8_t* data;
  // Set apart from the real size of data, so a case can claim fewer or more bytes than exist.
  std::size_t len;
};

// Six cases, each breaking one rule of the frame: a zero length, null data, fewer than four bytes
// for the count, or a count that promises more payload than the length gives.
std::vector<BadArgument> bad_arguments() {
  // Storage that outlives the table.
  static const Bytes short_frame = {0x04, 0x00, 0x00};
  // Count 0x0A promises 10 payload bytes, but only 3 follow.
  static const Bytes count_10_with_3 = {0x0A, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
  // A well-formed frame, reused with a wrong length so that the data pointer stays valid and only
  // the length is bad.
  static const Bytes start = frame_of(wire::Event(wire::Event::Start{}));
  return {
      {"zero length", start.data(), 0},
      {"null data with zero length", nullptr, 0},
      {"null data with a length", nullptr, 5},
      {"fewer than four bytes", short_frame.data(), short_frame.size()},
      {"count 10 over 3 bytes", count_10_with_3.data(), count_10_with_3.size()},
      {"frame cut short by the length", start.data(), start.size() - 1},
  };
}

TEST_F(Ffi, EveryBadArgumentOfEveryExport) {
  test::CoreObject core;
  const Bytes start = frame_of(wire::Event(wire::Event::Start{}));
  const Bytes cancelled = frame_of(wire::CancelOutput(wire::CancelOutput::Cancelled{}));
  struct Call {
    std::string name;
    std::function<CoreBuffer(std::uint64_t handle, const std::uint8_t*, std::size_t, CoreBuffer*)>
        call;
  };
  const Call calls[] = {
      {"update",
       [](std::uint64_t handle, const std::uint8_t* data, std::size_t len, CoreBuffer* out) {
         return bridge_method_class_tarvex_app_ffi_core_ffi_update(handle, data, len, out);
       }},
      {"resolve",
       [](std::uint64_t handle, const std::uint8_t* data, std::size_t len, CoreBuffer* out) {
         // A fresh object has no request waiting, so id 1 would give "not found"; getting kInvalid
         // instead shows that the frame check comes before the id lookup.
         return bridge_method_class_tarvex_app_ffi_core_ffi_resolve(handle, 1, data, len, out);
       }},
      {"run query", [](std::uint64_t, const std::uint8_t* data, std::size_t len, CoreBuffer* out) {
         return bridge_function_tarvex_app_ffi_run_query(data, len, out);
       }}};
  // 3 calls times 6 bad arguments make 18 cases, and out is reset to kUntouched before each call
  // so any write to it is caught.
  for (const Call& call : calls) {
    for (const BadArgument& bad : bad_arguments()) {
      SCOPED_TRACE(call.name + ": " + bad.name);
      CoreBuffer out = kUntouched;
      Buffer status(call.call(core.handle(), bad.data, bad.len, &out));
      EXPECT_EQ(status.text(), kInvalid);
      EXPECT_TRUE(untouched(out));
    }
  }
  // A handle of 0 fails before the bytes are looked at, good or bad.
  for (const Bytes* good : {&start, &cancelled}) {
    // Only the first two calls take a handle; run query ignores it.
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(calls[i].name + " with handle 0");
      CoreBuffer out = kUntouched;
      Buffer status(calls[i].call(0, good->data(), good->size(), &out));
      EXPECT_EQ(status.text(), kInvalid);
      EXPECT_TRUE(untouched(out));
    }
  }

  // Fetch tables answers a bad argument with the empty buffer; so does view
  // with a handle of 0.
  for (const BadArgument& bad : bad_arguments()) {
    SCOPED_TRACE("fetch tables: " + bad.name);
    // Fetch tables has no status or out slot, so a bad argument can only show up as the empty
    // buffer.
    EXPECT_TRUE(Buffer(bridge_function_tarvex_app_ffi_fetch_tables(bad.data, bad.len)).empty());
  }
  // 0xFF never occurs in UTF-8, so this frame's length is right but its text is not valid UTF-8.
  const Bytes not_utf8 = frame(Bytes{'d', 0xFF, 'b'});
  EXPECT_TRUE(Buffer(bridge_function_tarvex_app_ffi_fetch_tables(not_utf8.data(), not_utf8.size()))
                  .empty());
  EXPECT_TRUE(Buffer(bridge_method_class_tarvex_app_ffi_core_ffi_view(0)).empty());

  // None of it drew a request id.
  const wire::RequestList requests = core.update(wire::Event::FocusSearch{});
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().id, 0u);
}

TEST_F(Ffi, FramesInAndOut) {
  test::CoreObject core;
  // The event Start: count 4, then its case index 0. Bytes after the frame
  // are ignored.
  const Bytes start = test::from_hex("04000000 00000000 FFFFFFFF");
  Buffer out;
  Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_update(core.handle(), start.data(),
                                                                   start.size(), out.out()));
  EXPECT_TRUE(status.empty());
  const Bytes list = out.payload();
  // Eight bytes is the smallest list there can be: its count alone.
  ASSERT_GE(list.size(), 8u);
  // The request list's count comes first, then its first request with id 0.
  EXPECT_EQ(wire::decode<wire::RequestList>(list, wire::Mode::core())->size(), list[0]);
  // Bytes 8 to 11 are the first request's id.
  EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 12), Bytes(4, 0));

  // A frame of 300 payload bytes: count 2C 01 00 00.
  const Bytes edit = frame_of(wire::Event(wire::Event::EditSql{std::string(288, 'x')}));
  ASSERT_EQ(edit.size(), 304u);
  EXPECT_EQ(Bytes(edit.begin(), edit.begin() + 4), (Bytes{0x2C, 0x01, 0x00, 0x00}));
  Buffer edited;
  Buffer edit_status(bridge_method_class_tarvex_app_ffi_core_ffi_update(core.handle(), edit.data(),
                                                                        edit.size(), edited.out()));
  // status_text is used rather than empty() so that a failure prints its text.
  EXPECT_EQ(status_text(edit_status), "");
  EXPECT_FALSE(edited.payload().empty());

  // A failure text is one frame too.
  const Bytes bad_event = test::from_hex("04000000 14000000");
  CoreBuffer untouched_out = kUntouched;
  Buffer failed(bridge_method_class_tarvex_app_ffi_core_ffi_update(
      core.handle(), bad_event.data(), bad_event.size(), &untouched_out));
  EXPECT_EQ(failed.text(),
            "could not deserialize event: invalid value: integer `20`, expected variant index 0 "
            "<= i < 20");
  EXPECT_TRUE(untouched(untouched_out));
}

// With a null out the list is dropped, but the event still changes the view and its requests still
// use up ids.
TEST_F(Ffi, NullOutStillDoesTheWork) {
  test::CoreObject core;
  const Bytes focus = frame_of(wire::Event(wire::Event::FocusSearch{}));
  Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_update(core.handle(), focus.data(),
                                                                   focus.size(), nullptr));
  EXPECT_TRUE(status.empty());
  EXPECT_EQ(core.view().focus_search, 1u);
  // Its Render took id 0.
  EXPECT_EQ(core.update(wire::Event::FocusSearch{}).front().id, 1u);
}

TEST_F(Ffi, SmokeStartRendersAndLaunchesOnce) {
  test::CoreObject core;
  wire::ViewModel fresh;
  fresh.app_name = "Tarvex";
  fresh.screen = wire::Screen::Index{};
  EXPECT_EQ(core.view(), fresh);

  // Render, StartUpdater and LinkCli, numbered 0, 1 and 2.
  const Bytes start = frame_of(wire::Event(wire::Event::Start{}));
  Buffer out;
  Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_update(core.handle(), start.data(),
                                                                   start.size(), out.out()));
  EXPECT_TRUE(status.empty());
  // 4 bytes of frame count (0x20, 32), 8 of list count (3), then three requests of 4 bytes of id
  // and 4 bytes of case index: 4 + 8 + 24 = 36.
  ASSERT_EQ(out.get().len, 36u);
  EXPECT_EQ(Bytes(out.get().data, out.get().data + out.get().len),
            test::from_hex("20000000 0300000000000000 00000000 00000000"
                           "01000000 04000000 02000000 06000000"));

  // Later starts render alone.
  const wire::RequestList again = core.update(wire::Event::Start{});
  ASSERT_EQ(again.size(), 1u);
  // Numbering goes on after ids 0 to 2 of the first Start.
  EXPECT_EQ(again[0].id, 3u);
  EXPECT_TRUE(again[0].effect.is<wire::Effect::Render>());
  EXPECT_EQ(core.view(), fresh);
  // Released with StartUpdater and LinkCli still waiting.
}

TEST_F(Ffi, ResolvingWhatDoesNotWait) {
  test::CoreObject core;
  const std::string prefix = "could not process response: Request with id ";
  // No id has been issued yet, so even 7 is not found.
  EXPECT_EQ(core.resolve(7, wire::UpdaterStart::Started).first, prefix + "7 not found.");
  const wire::RequestList requests = core.update(wire::Event::Start{});
  ASSERT_EQ(requests.size(), 3u);
  // The Render notification.
  EXPECT_EQ(core.resolve(0, wire::UpdaterStart::Started).first, prefix + "0 not found.");
  // StartUpdater, answered twice.
  auto started = core.resolve(1, wire::UpdaterStart::Started);
  EXPECT_EQ(started.first, "");
  ASSERT_EQ(started.second.size(), 1u);
  // The answer's follow-up request takes the next free id, 3.
  EXPECT_EQ(started.second[0].id, 3u);
  EXPECT_TRUE(core.view().can_check_for_updates);
  // An answered request stops waiting, so a second answer finds nothing.
  EXPECT_EQ(core.resolve(1, wire::UpdaterStart::Started).first, prefix + "1 not found.");
  // A handle of 0 or a bad frame is refused before the id is looked at.
  CoreBuffer out = kUntouched;
  // Id 2 is waiting, yet handle 0 is refused first and LinkCli is left unanswered.
  Buffer status(bridge_method_class_tarvex_app_ffi_core_ffi_resolve(0, 2, nullptr, 0, &out));
  EXPECT_EQ(status.text(), kInvalid);
  // So LinkCli still waits; its answer Linked asks for nothing.
  EXPECT_EQ(core.resolve(2, wire::CliLink(wire::CliLink::Linked{})),
            (std::pair<std::string, wire::RequestList>{"", {}}));
}

TEST_F(Ffi, AnswerThatDoesNotDecodeEndsItsRequest) {
  const std::string db = saved_sqlite("shop.sqlite", "CREATE TABLE t (a)");
  test::CoreObject core;
  // The first open gives a Render and a Query.
  ASSERT_EQ(core.update(wire::Event::OpenDatabase{db}).size(), 2u);  // Render, Query
  // Opened again from the cached list: the run stopped, the list refreshed.
  const wire::RequestList requests = core.update(wire::Event::OpenDatabase{db});
  // Opening the same database again gives four requests, the last of them a Tables.
  ASSERT_EQ(requests.size(), 4u);
  ASSERT_TRUE(requests[3].effect.is<wire::Effect::Tables>());
  const std::uint32_t id = requests[3].id;
  // Case index 9 is out of range for an output with two cases. The request is ended anyway, so
  // answering it for real below finds nothing.
  EXPECT_EQ(core.resolve_bytes(id, frame(Bytes{9, 0, 0, 0})).first,
            "could not deserialize provided effect output: invalid value: integer `9`, expected "
            "variant index 0 <= i < 2");
  EXPECT_EQ(core.perform(requests[3]).first,
            "could not process response: Request with id " + std::to_string(id) + " not found.");
}

TEST_F(Ffi, RunQueryWithoutOutRunsAndRecordsTheHistory) {
  const std::string db =
      saved_sqlite("shop.sqlite", "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  test::CoreObject core;
  const wire::RequestList requests = core.update(wire::Event::OpenDatabase{db});
  ASSERT_EQ(requests.size(), 2u);
  const auto* query = requests[1].effect.get_if<wire::Effect::Query>();
  ASSERT_NE(query, nullptr);
  const Bytes operation = frame_of(query->operation);
  Buffer status(
      bridge_function_tarvex_app_ffi_run_query(operation.data(), operation.size(), nullptr));
  EXPECT_TRUE(status.empty());

  // Reads the history through the fixture's own connection to see what the run recorded.
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(setup().connection_for_testing(), "SELECT sql FROM queries", -1,
                               &raw, nullptr),
            SQLITE_OK);
  sqlite::Statement history(raw);
  ASSERT_EQ(sqlite3_step(history.get()), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(history.get(), 0)),
            query->operation.sql);
  // The run ended with the call: it cannot run again.
  Buffer again;
  Buffer again_status(
      bridge_function_tarvex_app_ffi_run_query(operation.data(), operation.size(), again.out()));
  EXPECT_EQ(again.decoded<wire::QueryOutput>().get_if<wire::QueryOutput::Failed>()->failure.error,
            "This run was never started");
}

TEST_F(Ffi, FetchTablesListsASavedDatabase) {
  const std::string db = saved_sqlite("shop.sqlite", "CREATE TABLE b (x); CREATE TABLE a (y)");
  // fetch_tables takes the database id as a framed UTF-8 text.
  const Bytes id = test::frame_of_text(db);
  const auto output = Buffer(bridge_function_tarvex_app_ffi_fetch_tables(id.data(), id.size()))
                          .decoded<wire::TablesOutput>();
  ASSERT_TRUE(output.is<wire::TablesOutput::Loaded>());
  EXPECT_EQ(output.get_if<wire::TablesOutput::Loaded>()->tables.size(), 2u);

  // A well-formed id that names no saved database is answered with Failed, unlike a bad argument,
  // which gets the empty buffer.
  const Bytes unknown = test::frame_of_text("0190c0de-0000-7000-8000-000000000000");
  EXPECT_TRUE(Buffer(bridge_function_tarvex_app_ffi_fetch_tables(unknown.data(), unknown.size()))
                  .decoded<wire::TablesOutput>()
                  .is<wire::TablesOutput::Failed>());
}

TEST_F(Ffi, HandlesAreDistinctAndNumberTheirOwnRequests) {
  test::CoreObject first;
  test::CoreObject second;
  // A handle of 0 is the one every export refuses, so a live object never gets it.
  EXPECT_NE(first.handle(), 0u);
  EXPECT_NE(second.handle(), 0u);
  EXPECT_NE(first.handle(), second.handle());
  EXPECT_EQ(first.update(wire::Event::FocusSearch{}).front().id, 0u);
  EXPECT_EQ(first.update(wire::Event::FocusSearch{}).front().id, 1u);
  // Each object keeps its own count, so the second object starts again at 0.
  EXPECT_EQ(second.update(wire::Event::FocusSearch{}).front().id, 0u);
}

TEST_F(Ffi, ReleaseOfZeroAndFreeOfTheEmptyBufferDoNothing) {
  bridge_release_class_tarvex_app_ffi_core_ffi(0);
  // Releasing handle 0 and freeing the empty buffer must both return without effect.
  bridge_free_buf(CoreBuffer{nullptr, 0, 0, 1});
  // The empty status of a successful call is that buffer.
  test::CoreObject core;
  const Bytes focus = frame_of(wire::Event(wire::Event::FocusSearch{}));
  // out starts as the empty buffer; after the call it holds the list, and each buffer is freed
  // once by hand.
  CoreBuffer out{nullptr, 0, 0, 1};
  const CoreBuffer status = bridge_method_class_tarvex_app_ffi_core_ffi_update(
      core.handle(), focus.data(), focus.size(), &out);
  EXPECT_TRUE(status.data == nullptr && status.len == 0 && status.capacity == 0 &&
              status.align == 1);
  bridge_free_buf(status);
  bridge_free_buf(out);
}

TEST_F(Ffi, RunQueryRefusesOnlyAnOperationThatDoesNotDecode) {
  // A dialect index of 2 names no dialect: the decoder's text, no prefix.
  wire::QueryOperation operation;
  operation.run_id = 1;
  operation.database_id = "d";
  operation.sql = "SELECT 1";
  Bytes bytes = wire::encode(operation);
  // 8 bytes of run_id, then 8 bytes of the length of "d" and its one byte, put the dialect's index
  // at offset 17.
  bytes[8 + 8 + 1] = 2;
  const Bytes bad = frame(bytes);
  CoreBuffer out = kUntouched;
  Buffer status(bridge_function_tarvex_app_ffi_run_query(bad.data(), bad.size(), &out));
  // Unlike update's event failure, this text carries no "could not deserialize" prefix.
  EXPECT_EQ(status.text(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_TRUE(untouched(out));

  // A run that was never started is a failed query, not a failed call.
  operation.run_id = ~std::uint64_t{0};
  const Bytes good = frame_of(operation);
  Buffer result;
  Buffer ok(bridge_function_tarvex_app_ffi_run_query(good.data(), good.size(), result.out()));
  EXPECT_TRUE(ok.empty());
  const auto output = result.decoded<wire::QueryOutput>();
  ASSERT_TRUE(output.is<wire::QueryOutput::Failed>());
  EXPECT_EQ(output.get_if<wire::QueryOutput::Failed>()->failure.error,
            "This run was never started");
  // With a null out the call still succeeds and the Failed answer is dropped.
  EXPECT_TRUE(
      Buffer(bridge_function_tarvex_app_ffi_run_query(good.data(), good.size(), nullptr)).empty());
}

TEST_F(Ffi, CancelAlwaysAnswersWithACancelOutput) {
  // 0, an ordinary id and the largest id all get the same answer, started or not.
  for (std::uint64_t run_id : {std::uint64_t{0}, std::uint64_t{12345}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(run_id);
    Buffer answer(bridge_function_tarvex_app_ffi_cancel_query(run_id));
    // payload also checks that the frame's count equals the buffer's length minus 4.
    EXPECT_EQ(answer.payload(), wire::encode(wire::CancelOutput(wire::CancelOutput::Cancelled{})));
  }
}

}  // namespace
}  // namespace tarvex
