// Frames of the C interface: which argument bytes are one whole frame, result
// frames built in place with their count in front, the kept block that large
// view frames reuse, and a payload too long for a count ending the process
// instead of being cut short.
#include "core/frame.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvex::app::ffi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(Frame, ReadsOneWholeFrameFromTheStart) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool null_data;
    std::optional<Bytes> payload;
  };
  const Case cases[] = {
      {"empty payload", {0, 0, 0, 0}, false, Bytes{}},
      {"bytes after the frame ignored", {2, 0, 0, 0, 7, 8, 9}, false, Bytes{7, 8}},
      {"count in little-endian order", joined({0x2C, 0x01, 0, 0}, Bytes(300, 5)), false,
       Bytes(300, 5)},
      {"no bytes", {}, false, std::nullopt},
      {"three bytes", {0, 0, 0}, false, std::nullopt},
      {"count beyond the bytes", {3, 0, 0, 0, 1, 2}, false, std::nullopt},
      {"count of 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF, 1}, false, std::nullopt},
      {"null data with a length", {0, 0, 0, 0}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = read_frame(c.null_data ? nullptr : c.bytes.data(), c.bytes.size());
    ASSERT_EQ(payload.has_value(), c.payload.has_value());
    if (payload) {
      EXPECT_EQ(Bytes(payload->begin(), payload->end()), *c.payload);
    }
  }
}

TEST(Frame, ResultsCarryTheirCountInFront) {
  CoreBuffer text = frame_of_text(std::string(300, 'x'));
  ASSERT_NE(text.data, nullptr);
  EXPECT_EQ(Bytes(text.data, text.data + 4), (Bytes{0x2C, 0x01, 0x00, 0x00}));
  EXPECT_EQ(text.len, 304u);
  EXPECT_EQ(text.capacity, 304u);
  EXPECT_EQ(text.align, 1u);
  free_buffer(text);

  // An empty payload is still a frame: four bytes of count.
  CoreBuffer empty_text = frame_of_text("");
  EXPECT_EQ(Bytes(empty_text.data, empty_text.data + empty_text.len), Bytes(4, 0));
  free_buffer(empty_text);

  CoreBuffer list = frame_of(wire::RequestList{wire::Request{7, wire::Effect::Render{}}});
  EXPECT_EQ(Bytes(list.data, list.data + list.len),
            (Bytes{16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
  free_buffer(list);

  free_buffer(empty_buffer());
}

TEST(Frame, LargeViewFramesReuseTheBlockFreedBeforeWithItsWholeCapacity) {
  constexpr std::size_t kLarge = std::size_t{3} << 20;
  CoreBuffer first = allocate_view_frame(kLarge);
  std::uint8_t* block = first.data;
  const std::size_t capacity = first.capacity;
  EXPECT_EQ(first.len, kLarge + 4);
  free_buffer(first);

  // Somewhat smaller: the same block, which keeps its whole size.
  CoreBuffer second = allocate_view_frame(kLarge - 1000);
  EXPECT_EQ(second.data, block);
  EXPECT_EQ(second.len, kLarge - 1000 + 4);
  EXPECT_EQ(second.capacity, capacity);
  std::uint32_t count = 0;
  std::memcpy(&count, second.data, 4);
  EXPECT_EQ(count, kLarge - 1000);
  free_buffer(second);

  // A small view gives the block up: a small frame is exact, a larger one is a
  // block of its own.
  CoreBuffer small = allocate_view_frame(10);
  EXPECT_EQ(small.capacity, small.len);
  free_buffer(small);
  CoreBuffer larger = allocate_view_frame(2 * kLarge);
  EXPECT_GE(larger.capacity, larger.len);
  EXPECT_NE(larger.capacity, capacity);
  free_buffer(larger);
}

// The minor page faults of the process so far.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

TEST(Frame, LargeViewFramesThatGrowByAByteEachTimeNeedNoNewMemory) {
  // What typing into the SQL over a large result asks for: the view, again
  // and again, one byte longer each time, each written whole and freed. Larger
  // than any block the system allocator would keep for itself.
  constexpr std::size_t kLarge = std::size_t{48} << 20;
  constexpr int kKeystrokes = 30;
  const auto written = [](std::size_t payload) {
    CoreBuffer frame = allocate_view_frame(payload);
    std::memset(frame.data + 4, 0x5a, payload);
    return frame;
  };
  free_buffer(written(kLarge));
  const long before = minorFaults();
  for (int key = 1; key <= kKeystrokes; ++key) {
    free_buffer(written(kLarge + std::size_t(key)));
  }
  // Fresh memory for each frame would fault in every page of it, each time.
  const long pages = long(kLarge / std::size_t(sysconf(_SC_PAGESIZE)));
  EXPECT_LT(minorFaults() - before, pages / 4);
  free_buffer(allocate_view_frame(10));  // gives the kept block back
}

TEST(FrameDeathTest, PayloadOf2To32BytesEndsTheProcess) {
  // Refused before anything is allocated.
  EXPECT_DEATH(allocate_frame(std::size_t{1} << 32), "2\\^32 bytes or more cannot be framed");
}

}  // namespace
}  // namespace tarvex::app::ffi
