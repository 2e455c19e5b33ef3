// The bindings against the real libtarvex_core.so (with a data folder of the
// test's own), with the exports wrapped only to see the frames passed and
// the buffers freed, or replaced to hand back buffers the real core cannot
// be made to return.
#include "shell/core_ffi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "wire/codec.h"
#include "wire/shell_values.h"

namespace tarvex::shell {
namespace {

// Raw bytes of the text, with no terminator.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

template <class T>
std::expected<T, wire::WireError> decoded(const Bytes& bytes) {
  // Decoded in the shell's wire mode, the mode the shell's own encoding uses.
  return wire::decode<T>(std::span<const std::uint8_t>(bytes), wire::Mode::shell());
}

class CoreFfiTest : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME at the test's temporary folder before each test, so the real core keeps
  // its data there.
  void SetUp() override { ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1); }
  test::TempDir temp;
};

// --- Observing the real exports -------------------------------------------

// What the wrappers saw, on the test's one thread.
struct Seen {
  // One entry per export call that carries data, copied at the time of the call.
  std::vector<Bytes> frames;               // data arguments, in call order
  // A set, so one address handed out counts once; null-data buffers (empty statuses) are never
  // recorded.
  std::set<const std::uint8_t*> returned;  // non-empty buffers the core handed out
  // A multiset, so a buffer freed twice appears twice and no longer equals `returned`.
  std::multiset<const std::uint8_t*> freed;
  std::vector<std::uint64_t> created, released;
};
// Global because the exports are plain function pointers: the captureless lambdas below cannot
// hold state.
Seen seen;

// A call with null data is recorded as an empty frame.
Bytes copied(const std::uint8_t* data, std::size_t len) {
  return data == nullptr ? Bytes() : Bytes(data, data + len);
}

CoreBuffer handedOut(CoreBuffer buffer) {
  if (buffer.data != nullptr) seen.returned.insert(buffer.data);
  return buffer;
}

// Records the out buffer the call may have filled, then the status.
CoreBuffer handedOut(CoreBuffer status, CoreBuffer* out) {
  if (out != nullptr) handedOut(*out);
  return handedOut(status);
}

// Every entry records what it sees and forwards to the real export, so the core behaves as it does
// unwrapped.
const CoreExports kObserved = {
    .create =
        []() noexcept {
          const std::uint64_t handle = realCoreExports().create();
          seen.created.push_back(handle);
          return handle;
        },
    .release =
        [](std::uint64_t handle) noexcept {
          // Recorded before the real release, so the order of calls matches the order in
          // `released`.
          seen.released.push_back(handle);
          realCoreExports().release(handle);
        },
    .update =
        [](std::uint64_t handle, const std::uint8_t* data, std::size_t len,
           CoreBuffer* out) noexcept {
          seen.frames.push_back(copied(data, len));
          return handedOut(realCoreExports().update(handle, data, len, out), out);
        },
    .resolve =
        [](std::uint64_t handle, std::uint32_t id, const std::uint8_t* data, std::size_t len,
           CoreBuffer* out) noexcept {
          seen.frames.push_back(copied(data, len));
          return handedOut(realCoreExports().resolve(handle, id, data, len, out), out);
        },
    .view = [](std::uint64_t handle) noexcept { return handedOut(realCoreExports().view(handle)); },
    .runQuery =
        [](const std::uint8_t* data, std::size_t len, CoreBuffer* out) noexcept {
          seen.frames.push_back(copied(data, len));
          return handedOut(realCoreExports().runQuery(data, len, out), out);
        },
    .fetchTables =
        [](const std::uint8_t* data, std::size_t len) noexcept {
          seen.frames.push_back(copied(data, len));
          return handedOut(realCoreExports().fetchTables(data, len));
        },
    .cancelQuery =
        [](std::uint64_t runId) noexcept {
          return handedOut(realCoreExports().cancelQuery(runId));
        },
    .freeBuffer =
        [](CoreBuffer buffer) noexcept {
          // Only buffers with data are counted, matching what handedOut records.
          if (buffer.data != nullptr) seen.freed.insert(buffer.data);
          realCoreExports().freeBuffer(buffer);
        },
};

TEST_F(CoreFfiTest, ReadsTheViewAndAnswersTheFirstStart) {
  CoreFfi ffi;
  auto view = decoded<wire::ViewModel>(ffi.view());
  ASSERT_TRUE(view.has_value()) << view.error().message;
  EXPECT_EQ(view->app_name, "Tarvex");
  EXPECT_TRUE(view->screen.is<wire::Screen::Index>());

  // Start is the first event; the core answers with a render, the updater start and the
  // command-line link, in that order.
  auto started = ffi.update(wire::encode(wire::Event(wire::Event::Start{})));
  ASSERT_TRUE(started.has_value()) << started.error().message;
  auto requests = decoded<wire::Requests>(*started);
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  ASSERT_EQ(requests->value.size(), 3u);
  EXPECT_TRUE(requests->value[0].effect.is<wire::Effect::Render>());
  EXPECT_TRUE(requests->value[1].effect.is<wire::Effect::StartUpdater>());
  EXPECT_TRUE(requests->value[2].effect.is<wire::Effect::LinkCli>());

  // The updater's answer is taken once; a second one names no waiting request.
  const std::uint32_t updater = requests->value[1].id;
  const Bytes missing = wire::encode(wire::UpdaterStart::Missing);
  // The first answer for the updater request is accepted; the core then no longer waits on that
  // id.
  EXPECT_TRUE(ffi.resolve(updater, missing).has_value());
  auto again = ffi.resolve(updater, missing);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "could not process response: Request with id " +
                                       std::to_string(updater) + " not found.");
}

TEST_F(CoreFfiTest, CreatesAndReleasesOneCoreObject) {
  seen = {};
  {
    // Both CoreFfi objects live inside this scope, so their releases are observed before the table
    // is restored.
    ScopedCoreExports observed(kObserved);
    CoreFfi first;
    CoreFfi second;
    EXPECT_NE(first.handle(), 0u);
    EXPECT_NE(first.handle(), second.handle());
    EXPECT_EQ(seen.created, (std::vector<std::uint64_t>{first.handle(), second.handle()}));
    EXPECT_TRUE(seen.released.empty());
  }
  ASSERT_EQ(seen.created.size(), 2u);
  // Locals are destroyed in reverse order, so the second handle is released first.
  EXPECT_EQ(seen.released, (std::vector<std::uint64_t>{seen.created[1], seen.created[0]}));
}

TEST_F(CoreFfiTest, FramesEveryArgumentAndFreesEveryBufferOnce) {
  const Bytes start = wire::encode(wire::Event(wire::Event::Start{}));
  struct Case {
    const char* name;
    std::function<std::expected<Bytes, CoreCallError>(const CoreFfi&)> call;
    std::optional<Bytes> frame;  // the data argument the core got
    std::optional<std::string> error;
  };
  // Each expected frame is the 4-byte count followed by the payload: the encoded Start event is
  // four bytes, so the core receives a count of 4 and then those bytes.
  const std::vector<Case> cases = {
      {"update with an event", [&](const CoreFfi& ffi) { return ffi.update(start); },
       Bytes{0x04, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"update with no bytes", [](const CoreFfi& ffi) { return ffi.update({}); }, Bytes{0, 0, 0, 0},
       "could not deserialize event: "},
      {"update with an unknown event",
       [](const CoreFfi& ffi) {
         // A four-byte payload the core does not read as any event; the call fails with the
         // decoder's text.
         return ffi.update(Bytes{20, 0, 0, 0});
       },
       Bytes{4, 0, 0, 0, 20, 0, 0, 0}, "could not deserialize event: "},
      {"resolve of an id not waiting",
       [](const CoreFfi& ffi) {
         // Id 77 was never handed out by this core, so no request waits on it.
         return ffi.resolve(77, Bytes{0, 0, 0, 0});
       },
       Bytes{4, 0, 0, 0, 0, 0, 0, 0}, "could not process response: Request with id 77 not found."},
      {"view", [](const CoreFfi& ffi) -> std::expected<Bytes, CoreCallError> { return ffi.view(); },
       std::nullopt, std::nullopt},
      {"runQuery with no bytes", [](const CoreFfi&) { return runQuery({}); }, Bytes{0, 0, 0, 0},
       ""},
      {"runQueryInPlace of a run never started",
       [](const CoreFfi&) -> std::expected<Bytes, CoreCallError> {
         // A run id no run started: the core reports a Failed output, which is still a successful
         // call.
         wire::QueryOperation never;
         never.run_id = 999999;
         auto output = runQueryInPlace(wire::encode(never));
         if (!output) return std::unexpected(output.error());
         const std::span<const std::uint8_t> payload = (*output)->payload();
         // The frame spans the count and the payload, and the payload starts 4 bytes into it: the
         // same buffer, not a copy.
         EXPECT_EQ((*output)->frame().size(), payload.size() + 4);
         EXPECT_EQ((*output)->frame().data() + 4, payload.data());
         auto failed = decoded<wire::QueryOutput>(Bytes(payload.begin(), payload.end()));
         EXPECT_TRUE(failed && failed->is<wire::QueryOutput::Failed>());
         return Bytes(payload.begin(), payload.end());
       },
       std::nullopt, std::nullopt},
      {"runQueryInPlace with no bytes",
       [](const CoreFfi&) -> std::expected<Bytes, CoreCallError> {
         // An empty operation fails, so only the call's failure is checked (its expected prefix is
         // empty).
         auto output = runQueryInPlace({});
         if (!output) return std::unexpected(output.error());
         return Bytes();
       },
       Bytes{0, 0, 0, 0}, ""},
      {"resolveFramed of an id not waiting",
       [](const CoreFfi& ffi) {
         // The already-framed argument reaches the core byte for byte, with no second count in
         // front.
         return ffi.resolveFramed(77, Bytes{4, 0, 0, 0, 0, 0, 0, 0});
       },
       Bytes{4, 0, 0, 0, 0, 0, 0, 0}, "could not process response: Request with id 77 not found."},
      {"sharedView",
       [](const CoreFfi& ffi) -> std::expected<Bytes, CoreCallError> {
         // Freed when the holder goes, here; a copy is what the case checks.
         const auto view = ffi.sharedView();
         return Bytes(view->payload().begin(), view->payload().end());
       },
       std::nullopt, std::nullopt},
      {"fetchTables of a non-ASCII id",
       [](const CoreFfi&) -> std::expected<Bytes, CoreCallError> {
         return fetchTables("\xC3\xA9");
       },
       Bytes{2, 0, 0, 0, 0xC3, 0xA9}, std::nullopt},
      {"cancelQuery",
       [](const CoreFfi&) -> std::expected<Bytes, CoreCallError> { return cancelQuery(424242); },
       std::nullopt, std::nullopt},
  };
  // Made outside every observed scope, so its own create and release are not recorded.
  CoreFfi ffi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so each case's counts stand alone.
    seen = {};
    std::expected<Bytes, CoreCallError> result;
    {
      // The table is restored when this block ends, before the checks run.
      ScopedCoreExports observed(kObserved);
      result = c.call(ffi);
    }
    if (c.frame) {
      ASSERT_EQ(seen.frames.size(), 1u);
      EXPECT_EQ(seen.frames[0], *c.frame);
    }
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      // Only a prefix is compared; the rest of the core's text may vary.
      EXPECT_EQ(result.error().message.substr(0, c.error->size()), *c.error);
      EXPECT_FALSE(result.error().message.empty());
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
    }
    // One buffer came back holding bytes (the result or the error), and it
    // was freed once.
    EXPECT_EQ(seen.returned.size(), 1u);
    // Equality shows each returned buffer was freed exactly once and nothing else with data was
    // freed.
    EXPECT_EQ(seen.freed,
              (std::multiset<const std::uint8_t*>(seen.returned.begin(), seen.returned.end())));
  }
}

TEST_F(CoreFfiTest, FreeFunctionsGiveTheCoresAnswers) {
  // An unknown database id is a successful call whose output says Failed.
  auto tables = decoded<wire::TablesOutput>(fetchTables("no such id"));
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  EXPECT_TRUE(tables->is<wire::TablesOutput::Failed>());

  // Cancelling a run id that never started still answers Cancelled.
  auto cancel = decoded<wire::CancelOutput>(cancelQuery(987654321));
  ASSERT_TRUE(cancel.has_value()) << cancel.error().message;
  EXPECT_EQ(*cancel, wire::CancelOutput(wire::CancelOutput::Cancelled{}));

  // An operation that does not decode is a failed call, with the decoder's text.
  auto ran = runQuery(Bytes{1, 2, 3});
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran.error().message.empty());
}

// --- Buffers the real core cannot be made to return -------------------------

// Buffers made by the test; every other buffer goes to the real export. A
// freed one is only counted and stays allocated until releaseMade(), so no
// later buffer of the same case can take its address and its count.
std::map<const std::uint8_t*, int> madeBuffers;  // buffer → times freed
// Read by the scripted exports below; an empty optional makes a buffer with null data and zero
// length.
std::optional<Bytes> nextStatus, nextOut, nextView;

CoreBuffer made(const std::optional<Bytes>& bytes) {
  if (!bytes) return CoreBuffer{nullptr, 0, 0, 1};
  // One byte more than the payload, so even an empty payload gets its own non-null address.
  auto* data = new std::uint8_t[bytes->size() + 1];
  if (!bytes->empty()) std::memcpy(data, bytes->data(), bytes->size());
  madeBuffers[data] = 0;
  return CoreBuffer{data, bytes->size(), bytes->size() + 1, 1};
}

// Starts from the real table and replaces only update, view and freeBuffer.
CoreExports scripted() {
  CoreExports exports = realCoreExports();
  exports.update = [](std::uint64_t, const std::uint8_t*, std::size_t, CoreBuffer* out) noexcept {
    // With nextOut empty, `out` keeps the zeroBuffer() the binding passed in.
    if (nextOut) *out = made(nextOut);
    return made(nextStatus);
  };
  exports.view = [](std::uint64_t) noexcept { return made(nextView); };
  // A buffer made here is only counted; every other buffer goes to the real free.
  exports.freeBuffer = [](CoreBuffer buffer) noexcept {
    const auto found = madeBuffers.find(buffer.data);
    if (found == madeBuffers.end()) return realCoreExports().freeBuffer(buffer);
    ++found->second;
  };
  return exports;
}

// The only place made buffers are deleted, once per case.
void releaseMade() {
  for (const auto& [data, frees] : madeBuffers) delete[] data;
  madeBuffers.clear();
}

// Writes the same layout as the bindings' frame(): for a count of 300, the bytes 2C 01 00 00.
Bytes framed(const Bytes& payload) {
  const auto count = static_cast<std::uint32_t>(payload.size());
  Bytes out = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
               static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST_F(CoreFfiTest, ErrorTextsAreUtf8WithReplacementCharacters) {
  struct Case {
    std::string sent, message;
  };
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFFz", "a" + fffd + "z"},
      {"\xC3", fffd},                                   // cut short at the end
      {"\xE2\x82z", fffd + "z"},                        // one sequence cut short
      {"\xE2\x82\xC3\xA9", fffd + "\xC3\xA9"},          // cut short by a new lead
      {"\xC0\xAF", fffd + fffd},                        // overlong: no valid start
      {"\xF0\x80\x80z", fffd + fffd + fffd + "z"},      // F0 needs 90..BF next
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF1\x80\x80", fffd},                           // four-byte start cut short
      {"\x80\xBF", fffd + fffd},                        // lone continuations
  };
  ScopedCoreExports scriptedExports(scripted());
  CoreFfi ffi;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sent));
    // Even for empty text, the status is a 4-byte frame, so it is non-empty and the call fails
    // with an empty message.
    nextStatus = framed(bytesOf(c.sent));
    nextOut.reset();
    // The argument does not matter: the scripted update ignores it.
    auto result = ffi.update(Bytes{0, 0, 0, 0});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    // Only the status buffer was made, and it was freed once.
    ASSERT_EQ(madeBuffers.size(), 1u);
    EXPECT_EQ(madeBuffers.begin()->second, 1);
    releaseMade();
  }
}

TEST_F(CoreFfiTest, ResultFramesAreUnframed) {
  struct Case {
    const char* name;
    Bytes buffer, payload;
  };
  const std::vector<Case> cases = {
      {"count 0", Bytes{0, 0, 0, 0}, Bytes{}},
      {"bytes after the frame", Bytes{2, 0, 0, 0, 'o', 'k', 'x', 'y'}, bytesOf("ok")},
      {"a count above 255", framed(Bytes(300, 7)), Bytes(300, 7)},
  };
  ScopedCoreExports scriptedExports(scripted());
  CoreFfi ffi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty status makes update succeed and take `out`.
    nextStatus.reset();
    nextOut = c.buffer;
    nextView = c.buffer;
    auto updated = ffi.update(Bytes{});
    ASSERT_TRUE(updated.has_value()) << updated.error().message;
    EXPECT_EQ(*updated, c.payload);
    // The view takes the same frame through take(), with no status.
    EXPECT_EQ(ffi.view(), c.payload);
    // The out buffer and the view's buffer; the empty status is not freed.
    ASSERT_EQ(madeBuffers.size(), 2u);
    for (const auto& [data, frees] : madeBuffers) EXPECT_EQ(frees, 1);
    releaseMade();
  }
  nextOut.reset();
  nextView.reset();
}

TEST_F(CoreFfiTest, BuffersNoWellFormedCallGetsStopTheProcess) {
  // In this style each death check re-runs the test from its start in a child process, so the
  // scripted table is set up again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedCoreExports scriptedExports(scripted());
  CoreFfi ffi;
  nextView.reset();
  // An empty nextView gives a buffer of null data and zero length: the view has no status, so it
  // fails the length check.
  EXPECT_DEATH(ffi.view(), "view returned a buffer of 0 bytes, too short for a frame");
  nextView = Bytes{9, 0, 0, 0, 1, 2};
  // A count of 9 with only 2 payload bytes behind it, in a buffer of 6 bytes.
  EXPECT_DEATH(ffi.view(), "view returned a frame of 9 bytes in a buffer of 6 bytes");
  nextStatus.reset();
  nextOut.reset();
  // Empty status with `out` left zeroed: take() on `out` sees 0 bytes.
  EXPECT_DEATH((void)ffi.update(Bytes{}), "update returned a buffer of 0 bytes");
  nextView.reset();
  releaseMade();
}

TEST(CoreFfiNullData, StopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CoreExports exports = realCoreExports();
  // Null data with a length of 8 fails the first check, before the length is looked at.
  exports.cancelQuery = [](std::uint64_t) noexcept { return CoreBuffer{nullptr, 8, 8, 1}; };
  ScopedCoreExports scriptedExports(exports);
  EXPECT_DEATH(cancelQuery(1), "cancel function returned a buffer of 8 bytes without data");
}

}  // namespace
}  // namespace tarvex::shell
