// Random values of every wire type: written alike by both modes, read back
// equal by both, and every change to any part of a value is seen by equality
// and by the bytes.
#include <gtest/gtest.h>

#include <span>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

namespace tarvex::wire {
namespace {

template <class T>
class WireRoundTrip : public ::testing::Test {};

using AllTypes = ::testing::Types<
    Event, Effect, Request, RequestList, Requests, RenderOperation, TablesOperation, QueryOperation,
    CancelOperation, StartUpdaterOperation, CheckForUpdatesOperation, LinkCliOperation,
    TablesOutput, QueryOutput, CancelOutput, UpdaterStart, CliLink, QueryAnswer, QueryEdit,
    ColumnSort, SortDirection, ColumnWidth, Page, QueryShape, QueryTable, TableCell, CellKind,
    QueryFailure, SqlRange, DatabaseTable, Dialect, ViewModel, Screen, IndexScreen, QueryScreen,
    QueryRun, LeaveWarning, Entry, EntryKind, MenuEntry, Submenu, Crumb>;
TYPED_TEST_SUITE(WireRoundTrip, AllTypes);

// Values per type in each test; every test seeds its own generator with a fixed number, so a
// failure repeats on every run.
constexpr int kValues = 150;

// Each value is written by both modes, which must give identical bytes whose length encoded_size
// predicts. Both modes must then read the bytes back as an equal value with an equal hash.
TYPED_TEST(WireRoundTrip, BothModesWriteTheSameBytesAndReadThemBack) {
  test::Rng rng(20261215);
  for (int i = 0; i < kValues; ++i) {
    const auto value = test::random_value<TypeParam>(rng);
    const Bytes core = encode(value);
    auto shell = encode(value, Mode::shell());
    ASSERT_TRUE(shell.has_value()) << shell.error().message;
    ASSERT_EQ(core, *shell);
    ASSERT_EQ(encoded_size(value, Mode::core()).value(), core.size());
    for (const Mode* mode : {&Mode::core(), &Mode::shell()}) {
      auto decoded = decode<TypeParam>(core, *mode);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
      ASSERT_EQ(*decoded, value);
      ASSERT_EQ(hash_value(*decoded), hash_value(value));
    }
    // One extra byte after a complete value: the core ignores it and still returns the value,
    // while the shell refuses it with its trailing-bytes text.
    Bytes longer = core;
    longer.push_back(0x2A);
    ASSERT_EQ(decode<TypeParam>(longer, Mode::core()).value(), value);
    ASSERT_EQ(decode<TypeParam>(longer, Mode::shell()).error().message,
              "Some input bytes were not read");
  }
}

TYPED_TEST(WireRoundTrip, ReadingIntoAnOldValueGivesTheNewOne) {
  test::Rng rng(42);
  auto held = test::random_value<TypeParam>(rng);
  for (int i = 0; i < kValues; ++i) {
    const auto next = test::random_value<TypeParam>(rng);
    // held starts as a different random value and is overwritten each round, so anything
    // decode_into left over from the previous value would make it differ from next.
    const auto failure = decode_into(held, encode(next), Mode::shell());
    ASSERT_FALSE(failure.has_value()) << failure->message;
    ASSERT_EQ(held, next);
  }
}

TYPED_TEST(WireRoundTrip, EveryTruncationEndsEarly) {
  test::Rng rng(7);
  for (int i = 0; i < 10; ++i) {
    const Bytes bytes = encode(test::random_value<TypeParam>(rng));
    // Every proper prefix, from empty up to one byte short, must fail as an early end in both
    // modes, never as another fault or a success.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      std::span<const std::uint8_t> prefix(bytes.data(), n);
      ASSERT_EQ(decode<TypeParam>(prefix, Mode::core()).error().message,
                "io error: unexpected end of input");
      ASSERT_EQ(decode<TypeParam>(prefix, Mode::shell()).error().message, "Input is too small");
    }
  }
}

TYPED_TEST(WireRoundTrip, ChangingAnyPartChangesTheValue) {
  test::Rng rng(99);
  for (int i = 0; i < 10; ++i) {
    const auto value = test::random_value<TypeParam>(rng);
    const Bytes bytes = encode(value);
    // k counts the changeable parts in wire order, and mutate returns false once k passes the last
    // one, which ends the loop after each part has been changed once. Each round mutates a fresh
    // copy with a fresh counter, since mutate decrements it.
    for (std::size_t k = 0;; ++k) {
      auto changed = value;
      std::size_t part = k;
      if (!test::mutate(changed, part)) break;
      SCOPED_TRACE("part " + std::to_string(k));
      ASSERT_NE(changed, value);
      const Bytes changed_bytes = encode(changed);
      // The change must also show in the bytes and read back as the changed value under the
      // stricter shell mode.
      ASSERT_NE(changed_bytes, bytes);
      ASSERT_EQ(decode<TypeParam>(changed_bytes, Mode::shell()).value(), changed);
    }
  }
}

}  // namespace
}  // namespace tarvex::wire
