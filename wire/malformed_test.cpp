// Input the decoders must refuse, each with its exact text in each mode, no
// crash and no allocation out of proportion to the input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

// Every allocation of this test program is counted, so that a decode can be
// shown to allocate nothing large.
namespace {
bool g_counting = false;
std::size_t g_largest = 0;
std::size_t g_total = 0;
std::size_t g_count = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) {
    g_largest = std::max(g_largest, size);
    g_total += size;
    ++g_count;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC pairs the inlined free with the `new` expression and warns; the pair
// is right here, as both sides are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tarvex::wire {
namespace {

using test::from_hex;

struct Counted {
  Counted() {
    g_largest = g_total = g_count = 0;
    g_counting = true;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { g_counting = false; }
};

using Decoder = std::function<std::string(std::span<const std::uint8_t>, const Mode&)>;

template <class T>
Decoder decoder() {
  return [](std::span<const std::uint8_t> bytes, const Mode& mode) -> std::string {
    auto decoded = decode<T>(bytes, mode);
    return decoded ? "decoded" : decoded.error().message;
  };
}

struct Case {
  std::string name;
  Decoder decode;
  Bytes bytes;
  std::string core;
  std::string shell;
};

std::string variant_core(unsigned index, unsigned count) {
  return "invalid value: integer `" + std::to_string(index) +
         "`, expected variant index 0 <= i < " + std::to_string(count);
}
std::string variant_shell(std::string_view type, unsigned index) {
  return "Unknown variant index for " + std::string(type) + ": " + std::to_string(index);
}
Bytes u32_bytes(std::uint32_t v) {
  Bytes b(4);
  detail::store_le(b.data(), v);
  return b;
}
template <class T>
Case bad_index(const std::string& type, std::uint32_t index, std::uint32_t count) {
  return {type + " index " + std::to_string(index), decoder<T>(), u32_bytes(index),
          variant_core(index, count), variant_shell(type, index)};
}

const std::string kCoreEnd = "io error: unexpected end of input";
const std::string kShellEnd = "Input is too small";
const std::string kCoreUtf8 = "string is not valid utf8: invalid byte sequence at offset ";

const std::vector<Case>& table() {
  static const std::vector<Case> cases = {
      {"bool 2 in QueryAnswer.follow", decoder<Event>(), from_hex("09000000 0100000000000000 02"),
       "invalid u8 while decoding bool, expected 0 or 1, found 2",
       "Incorrect value for boolean: 2"},
      {"bool 255 in ViewModel", decoder<bool>(), from_hex("FF"),
       "invalid u8 while decoding bool, expected 0 or 1, found 255",
       "Incorrect value for boolean: 255"},
      {"option tag 2 in DatabaseTable.schema", decoder<Event>(), from_hex("03000000 02"),
       "tag for enum is not valid, found 2", "Incorrect value for option tag: 2"},
      {"option tag 255", decoder<std::optional<std::string>>(), from_hex("FF"),
       "tag for enum is not valid, found 255", "Incorrect value for option tag: 255"},
      bad_index<Event>("Event", 20, 20),
      bad_index<Event>("Event", 0xFFFFFFFF, 20),
      bad_index<Effect>("Effect", 7, 7),
      bad_index<QueryEdit>("QueryEdit", 4, 4),
      bad_index<TablesOutput>("TablesOutput", 2, 2),
      bad_index<QueryOutput>("QueryOutput", 2, 2),
      bad_index<CancelOutput>("CancelOutput", 2, 2),
      bad_index<UpdaterStart>("UpdaterStart", 2, 2),
      bad_index<CliLink>("CliLink", 5, 5),
      bad_index<Dialect>("Dialect", 2, 2),
      bad_index<SortDirection>("SortDirection", 2, 2),
      bad_index<CellKind>("CellKind", 3, 3),
      bad_index<Screen>("Screen", 2, 2),
      bad_index<QueryRun>("QueryRun", 3, 3),
      bad_index<LeaveWarning>("LeaveWarning", 2, 2),
      bad_index<EntryKind>("EntryKind", 5, 5),
      bad_index<MenuEntry>("MenuEntry", 2, 2),
      {"dialect 2 inside a query request", decoder<Requests>(),
       from_hex("0100000000000000 01000000 02000000 0100000000000000"
                " 0000000000000000 02000000"),
       variant_core(2, 2), variant_shell("Dialect", 2)},
      {"second request names effect 7", decoder<Requests>(),
       from_hex("0200000000000000 05000000 00000000 06000000 07000000"), variant_core(7, 7),
       variant_shell("Effect", 7)},
      {"view model with screen 2", decoder<ViewModel>(),
       from_hex("0600000000000000 546172766578 02000000"), variant_core(2, 2),
       variant_shell("Screen", 2)},
      {"text C3 28", decoder<std::string>(), from_hex("0200000000000000 C328"), kCoreUtf8 + "0",
       "Incorrect UTF8 string"},
      {"text with overlong slash", decoder<Event>(), from_hex("05000000 0300000000000000 61 C0AF"),
       kCoreUtf8 + "1", "Incorrect UTF8 string"},
      {"text with overlong 3-byte form", decoder<std::string>(),
       from_hex("0300000000000000 E080AF"), kCoreUtf8 + "0", "Incorrect UTF8 string"},
      {"text with a surrogate", decoder<std::string>(), from_hex("0500000000000000 6162 EDA080"),
       kCoreUtf8 + "2", "Incorrect UTF8 string"},
      {"surrogate after ten ASCII bytes", decoder<std::string>(),
       from_hex("0D00000000000000 6162636465666768696A EDA080"), kCoreUtf8 + "10",
       "Incorrect UTF8 string"},
      {"lone continuation byte after valid scalars", decoder<std::string>(),
       from_hex("0600000000000000 C3A9 E282AC 80"), kCoreUtf8 + "5", "Incorrect UTF8 string"},
      {"text above U+10FFFF", decoder<std::string>(), from_hex("0400000000000000 F4908080"),
       kCoreUtf8 + "0", "Incorrect UTF8 string"},
      {"text cut inside a scalar", decoder<std::string>(), from_hex("0100000000000000 E2"),
       kCoreUtf8 + "0", "Incorrect UTF8 string"},
      {"text length 2^31", decoder<std::string>(), from_hex("0000008000000000 61"), kCoreEnd,
       "Incorrect length value"},
      {"text length 2^31 - 1", decoder<std::string>(), from_hex("FFFFFF7F00000000 61"), kCoreEnd,
       kShellEnd},
      {"text length past the end", decoder<Event>(), from_hex("01000000 0300000000000000 6162"),
       kCoreEnd, kShellEnd},
      {"16 bytes announcing 2^60 requests", decoder<RequestList>(),
       from_hex("0000000000000010 0000000000000000"), kCoreEnd, "Incorrect length value"},
      {"2^31 - 1 rows", decoder<QueryTable>(),
       from_hex("0000000000000000 FFFFFF7F00000000 0000000000000000"), kCoreEnd, kShellEnd},
      {"count of u64 max", decoder<ViewModel>(), from_hex("FFFFFFFFFFFFFFFF 0000000000000000"),
       kCoreEnd, "Incorrect length value"},
      {"empty input for a record", decoder<ViewModel>(), {}, kCoreEnd, kShellEnd},
  };
  return cases;
}

TEST(WireMalformed, EachFaultHasItsTextInEachMode) {
  for (const auto& c : table()) {
    SCOPED_TRACE(c.name);
    std::string core, shell;
    {
      Counted counted;
      core = c.decode(c.bytes, Mode::core());
      shell = c.decode(c.bytes, Mode::shell());
    }
    EXPECT_EQ(core, c.core);
    EXPECT_EQ(shell, c.shell);
    EXPECT_LE(g_largest, 256u) << "largest allocation";
  }
}

// Nested groups, each announcing as many members as the rest of the input
// could hold, none of which are there: every level passes the count check,
// so only bounded reservation keeps the allocations in proportion.
TEST(WireMalformed, NestedCountsThatLieReserveLittle) {
  constexpr int kLevels = 500;
  constexpr std::size_t kLevelBytes = 4 + 21 + 8;
  Bytes bytes;
  for (int level = 0; level < kLevels; ++level) {
    const std::size_t after = (kLevels - level - 1) * kLevelBytes;
    Bytes part = from_hex("01000000 00000000 0000000000000000 0000000000000000 00");
    part.resize(part.size() + 8);
    detail::store_le(part.data() + 25, static_cast<std::uint64_t>(after / 25));
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  std::string core, shell;
  {
    Counted counted;
    core = decoder<MenuEntry>()(bytes, Mode::core());
    shell = decoder<MenuEntry>()(bytes, Mode::shell());
  }
  EXPECT_EQ(core, kCoreEnd);
  EXPECT_EQ(shell, kShellEnd);
  // Without the bound each level would reserve room for hundreds of entries.
  EXPECT_LT(g_total, 2 * kLevels * 1280) << "bytes allocated in all";
}

// The other side of that bound: the lists of a valid input fit the
// allowance, so each is allocated once at its size instead of growing.
TEST(WireMalformed, ValidListsAreAllocatedOnceAtTheirSize) {
  const std::vector<std::vector<std::uint32_t>> lists(100, std::vector<std::uint32_t>(100, 7));
  const Bytes bytes = encode(lists);
  for (const Mode* mode : {&Mode::core(), &Mode::shell()}) {
    std::optional<std::vector<std::vector<std::uint32_t>>> decoded;
    {
      Counted counted;
      auto result = decode<std::vector<std::vector<std::uint32_t>>>(bytes, *mode);
      ASSERT_TRUE(result.has_value());
      decoded = std::move(*result);
    }
    EXPECT_EQ(*decoded, lists);
    EXPECT_EQ(g_count, 101u);
    EXPECT_EQ(g_total, 100 * sizeof(std::vector<std::uint32_t>) + 100 * 100 * 4);
  }
}

// A chain of `groups` nested groups, the innermost empty.
MenuEntry nested_groups(int groups) {
  MenuEntry entry = MenuEntry::Group{};
  for (int i = 1; i < groups; ++i) {
    MenuEntry::Group outer;
    outer.entries.push_back(std::move(entry));
    entry = std::move(outer);
  }
  return entry;
}

// The same chain as bytes, for depths whose values would be costly to build.
Bytes nested_group_bytes(int groups) {
  const Bytes level = from_hex("01000000 00000000 0000000000000000 0000000000000000 00");
  Bytes bytes;
  for (int i = 0; i < groups; ++i) {
    bytes.insert(bytes.end(), level.begin(), level.end());
    bytes.resize(bytes.size() + 8);
    detail::store_le(bytes.data() + bytes.size() - 8, std::uint64_t{i + 1 < groups ? 1u : 0u});
  }
  return bytes;
}

TEST(WireMalformed, ShellRefusesNestingBeyondItsBudget) {
  // Each group is one level and its entry two more (the entry and its kind):
  // the innermost group's entry kind sits at depth groups + 2.
  const int deepest = static_cast<int>(Mode::kShellDepthBudget) - 2;
  auto fits = nested_groups(deepest);
  auto fits_bytes = encode(fits, Mode::shell());
  ASSERT_TRUE(fits_bytes.has_value()) << fits_bytes.error().message;
  EXPECT_EQ(decode<MenuEntry>(*fits_bytes, Mode::shell()), fits);

  auto deeper = nested_groups(deepest + 1);
  EXPECT_EQ(encode(deeper, Mode::shell()).error().message, "Exceeded maximum container depth");
  const Bytes bytes = encode(deeper);
  EXPECT_EQ(bytes, nested_group_bytes(deepest + 1));
  EXPECT_EQ(decode<MenuEntry>(bytes, Mode::core()), deeper);
  EXPECT_EQ(decode<MenuEntry>(bytes, Mode::shell()).error().message,
            "Exceeded maximum container depth");

  // Far deeper input only costs the shell the budget's worth of stack.
  const Bytes far = nested_group_bytes(100000);
  EXPECT_EQ(decode<MenuEntry>(far, Mode::shell()).error().message,
            "Exceeded maximum container depth");
}

TEST(WireMalformed, ShellRefusesToWriteLengthsOf2To31) {
  // Shown on the size pass that every encode runs first: a real value of
  // 2^31 bytes or elements would take gigabytes.
  for (std::uint64_t length : {std::uint64_t{1} << 31, ~std::uint64_t{0}}) {
    detail::Sizer shell(Mode::shell());
    EXPECT_FALSE(shell.add_length(length));
    EXPECT_EQ(shell.error()->message, "Invalid length value");
    detail::Sizer core(Mode::core());
    EXPECT_TRUE(core.add_length(length));
  }
  detail::Sizer shell(Mode::shell());
  EXPECT_TRUE(shell.add_length((std::uint64_t{1} << 31) - 1));
}

}  // namespace
}  // namespace tarvex::wire
