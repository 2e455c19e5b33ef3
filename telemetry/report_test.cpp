/*
 * Tests the report builders and the facts they carry: calendar dates from format_utc, debug ids
 * and hex, the live list of loaded images, home folders written as "~", contexts without the host
 * name, and session and crash envelopes parsed back line by line. The crash test joins the
 * template's parts with what a handler writes between them, so a stray or missing quote, comma or
 * brace in any part makes the parse fail.
 */
#include "telemetry/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "telemetry/images.h"

namespace tarvex::telemetry {
namespace {

using nlohmann::json;

std::string utc(std::int64_t seconds) {
  UtcText text;
  format_utc(seconds, text);
  return std::string(text.data(), text.size());
}

TEST(TelemetryFormatUtc, WritesCalendarDates) {
  // 951782400 is a leap day because 2000 is divisible by 400, 2100 skips 29 February as a century
  // not divisible by 400, 253402300799 is the last second of year 9999, and -5 is clamped to the
  // epoch.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {951782399, "2000-02-28T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a year divisible by 400
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 has no 29 February
      {1781567999, "2026-06-15T23:59:59Z"}, {253402300799, "9999-12-31T23:59:59Z"},
      {-5, "1970-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(utc(seconds), text) << seconds;
}

TEST(TelemetryDebugId, ReadsTheBuildIdAsALittleEndianGuid) {
  const std::vector<std::uint8_t> build_id = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                              0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
                                              0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13};
  // Only the first 16 of the 20 bytes are used; 00 01 02 03 reads 03020100, 04 05 reads 0504 and
  // 06 07 reads 0706, while the last eight keep their order.
  EXPECT_EQ(debug_id(build_id), "03020100-0504-0706-0809-0a0b0c0d0e0f");
  // hex writes all 20 bytes, so code_id keeps the whole id.
  EXPECT_EQ(hex(build_id), "000102030405060708090a0b0c0d0e0f10111213");
  // Short ids are padded with zeros; none gives none.
  const std::vector<std::uint8_t> short_id = {0xab, 0xcd};
  // ab cd and fourteen zeros; reversing the first four bytes gives 00 00 cd ab.
  EXPECT_EQ(debug_id(short_id), "0000cdab-0000-0000-0000-000000000000");
  EXPECT_EQ(debug_id({}), "");
}

TEST(TelemetryImages, ListTheExecutableFirstWithItsBuildId) {
  const std::vector<Image> images = loaded_images();
  // At least the executable and one shared object.
  ASSERT_GE(images.size(), 2u);
  char path[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
  // The executable comes first, under the path readlink gives.
  EXPECT_EQ(images.front().code_file, path);
  EXPECT_FALSE(images.front().build_id.empty());
  // This very function lies inside the executable's range.
  const auto here = reinterpret_cast<std::uintptr_t>(&loaded_images);
  // The address of a function in this program must fall inside some listed image's range, from
  // address up to address + size.
  const bool inside = std::ranges::any_of(images, [&](const Image& image) {
    return here >= image.address && here < image.address + image.size;
  });
  EXPECT_TRUE(inside);
  // A round trip through dump and parse, so the JSON must be valid text.
  const json meta = json::parse(dump(debug_meta(images)));
  EXPECT_EQ(meta["images"][0]["type"], "elf");
  EXPECT_EQ(meta["images"][0]["code_id"], hex(images.front().build_id));
  EXPECT_EQ(meta["images"][0]["debug_id"], debug_id(images.front().build_id));
}

TEST(TelemetryImages, WriteTheHomeFolderAsTilde) {
  const std::vector<std::string> homes = {"/home/ann", "/srv/users/ann"};
  struct Case {
    const char* path;
    const char* shown;
  };
  // "/home/anna" shares the prefix but not the path boundary, and "/opt/home/ann/x" holds a home
  // only in its middle, so both stay as they are.
  for (const Case& c : {
           Case{"/home/ann/bin/tarvex", "~/bin/tarvex"},
           Case{"/srv/users/ann/lib/libx.so", "~/lib/libx.so"},
           Case{"/home/ann", "~"},
           Case{"/home/anna/bin/tarvex", "/home/anna/bin/tarvex"},
           Case{"/usr/lib/libc.so.6", "/usr/lib/libc.so.6"},
           Case{"/opt/home/ann/x", "/opt/home/ann/x"},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(without_home(c.path, homes), c.shown);
  }
  // debug_meta applies the same rewriting to code_file.
  const Image image{"/home/ann/bin/tarvex", 0x1000, 0x10, {}};
  EXPECT_EQ(debug_meta({image}, homes)["images"][0]["code_file"], "~/bin/tarvex");
}

TEST(TelemetryContexts, NameTheSystemButNotTheMachine) {
  const json all = json::parse(dump(contexts()));
  EXPECT_EQ(all["os"]["name"], "Linux");
  EXPECT_TRUE(all["device"].contains("arch"));
  EXPECT_EQ(all["runtime"]["name"], "glibc");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // The host name must not appear as any quoted string in the contexts.
  EXPECT_EQ(all.dump().find(std::string("\"") + host + "\""), std::string::npos);
}

// Splits an envelope into its header, and its items' headers and payloads.
std::vector<json> parse_envelope(std::string_view text) {
  std::vector<json> lines;
  while (!text.empty()) {
    // The last line's trailing newline empties the text, so no empty line is parsed; a final line
    // without a newline is taken to the end.
    const std::size_t end = text.find('\n');
    lines.push_back(json::parse(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

TEST(TelemetrySessionEnvelope, CarriesReleaseEnvironmentAndStatus) {
  const Identity identity{"tarvex@0.1.0", "production", "cli"};
  const Session session{"01890a5d-ac96-774b-bcce-b302099a8057", 1781567990};
  // An envelope header, an item header and the payload: three lines.
  const auto lines =
      parse_envelope(session_envelope(identity, session, false, "exited", 1781567999));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1]["type"], "session");
  EXPECT_EQ(lines[2]["sid"], session.sid);
  EXPECT_EQ(lines[2]["init"], false);
  EXPECT_EQ(lines[2]["status"], "exited");
  // 1781567990 is nine seconds before 1781567999, hence started at 23:59:50 and duration 9.
  EXPECT_EQ(lines[2]["started"], "2026-06-15T23:59:50Z");
  EXPECT_EQ(lines[2]["timestamp"], "2026-06-15T23:59:59Z");
  EXPECT_EQ(lines[2]["duration"], 9);
  EXPECT_EQ(lines[2]["attrs"]["release"], "tarvex@0.1.0");
  EXPECT_EQ(lines[2]["attrs"]["environment"], "production");
}

TEST(TelemetryCrashTemplate, ItsPartsJoinIntoAnEnvelope) {
  const Identity identity{"tarvex@0.1.0", "production", "app"};
  const Session session{"01890a5d-ac96-774b-bcce-b302099a8057", 1781567990};
  // A file name that is not UTF-8 does not stop the report.
  const std::vector<Image> images = {{"/opt/t\xff/lib.so", 0x1000, 0x2000, {1, 2, 3, 4}}};
  const CrashTemplate crash = crash_template(identity, session, "0123456789abcdef0123456789abcdef",
                                             contexts(), debug_meta(images));
  // What the handler writes between the parts.
  const std::string text =
      crash.head + "2026-06-16T00:00:00Z" + crash.middle +
      R"({"values":[{"type":"SIGSEGV","value":"Segmentation fault","stacktrace":{"frames":[]}}]}})" +
      crash.session_head + "2026-06-16T00:00:00Z" + crash.session_middle + "10" +
      crash.session_tail;
  // The exception text ends with an extra brace that closes the event object middle leaves open;
  // the five lines are the envelope header, event header, event, session header and session.
  const auto lines = parse_envelope(text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(lines[1]["type"], "event");
  const json& event = lines[2];
  EXPECT_EQ(event["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(event["timestamp"], "2026-06-16T00:00:00Z");
  EXPECT_EQ(event["release"], "tarvex@0.1.0");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["tags"], json({{"component", "app"}}));
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["debug_meta"]["images"][0]["code_file"], "/opt/t\xef\xbf\xbd/lib.so");
  // The event carries no user and no server name.
  EXPECT_FALSE(event.contains("user"));
  EXPECT_FALSE(event.contains("server_name"));
  EXPECT_EQ(lines[3]["type"], "session");
  EXPECT_EQ(lines[4]["sid"], session.sid);
  EXPECT_EQ(lines[4]["status"], "crashed");
  // The duration is taken as the handler wrote it, here 10.
  EXPECT_EQ(lines[4]["duration"], 10);
  EXPECT_EQ(lines[4]["attrs"]["release"], "tarvex@0.1.0");
}

}  // namespace
}  // namespace tarvex::telemetry
