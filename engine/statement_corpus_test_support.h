// Test helper: reads a statement corpus of engine/testdata. A corpus is a
// plain SQL file of records, each opened by a line that is exactly one of
//   -- accept            a read the database accepts
//   -- accept from <N>   a read the database accepts from release N on
//   -- write [from <N>]  a statement the database accepts (from release N
//                        on) that is not a read
//   -- refuse            a statement no release accepts
// and holding one statement up to the next such line. Other lines starting
// with "--" inside a record are part of its text.
// Header-only; for tests.
#pragma once

#include <zlib.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::test {

struct CorpusRecord {
  bool accept = false;  // by the newest release
  bool write = false;
  int from = 0;  // the first release that accepts it; 0: every one
  std::string sql;
  int line = 0;  // of the record's header, 1-based
};

inline std::filesystem::path testdata(const char* name) {
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  // A relative __FILE__ (a compiler cache may rewrite it so) is relative to
  // the build folder, which holds the program and may hold the folder it
  // runs in.
  if (here.is_relative()) {
    std::error_code ignored;
    for (auto dir : {std::filesystem::current_path(ignored),
                     std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path()}) {
      for (; !dir.empty(); dir = dir.parent_path()) {
        auto candidate = dir / here / "testdata" / name;
        if (std::filesystem::exists(candidate, ignored)) return candidate;
        if (dir == dir.parent_path()) break;
      }
    }
  }
  return here / "testdata" / name;
}

// The record that a header line opens, or none when the line is no header.
inline std::optional<CorpusRecord> corpus_header(std::string_view line) {
  CorpusRecord r;
  if (line == "-- refuse") return r;
  if (line.starts_with("-- accept")) {
    line.remove_prefix(9);
  } else if (line.starts_with("-- write")) {
    line.remove_prefix(8);
    r.write = true;
  } else {
    return std::nullopt;
  }
  r.accept = true;
  if (line.empty()) return r;
  constexpr std::string_view kFrom = " from ";
  if (!line.starts_with(kFrom)) return std::nullopt;
  line.remove_prefix(kFrom.size());
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), r.from);
  if (ec != std::errc() || end != line.data() + line.size() || r.from <= 0) return std::nullopt;
  return r;
}

// The records of a corpus file; empty when it cannot be read.
inline std::vector<CorpusRecord> read_corpus(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<CorpusRecord> records;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto header = corpus_header(line)) {
      header->line = number;
      records.push_back(std::move(*header));
      continue;
    }
    if (records.empty()) continue;  // the file's own leading comments
    records.back().sql += line;
    records.back().sql += '\n';
  }
  for (auto& r : records) {
    while (!r.sql.empty() && (r.sql.back() == '\n' || r.sql.back() == ' ')) r.sql.pop_back();
  }
  return records;
}

// The whole of a gzip-compressed file; none when it cannot be read to its
// end. Its callers link zlib.
inline std::optional<std::string> read_gzip(const std::filesystem::path& path) {
  const std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(path.c_str(), "rb"), &gzclose);
  if (in == nullptr) return std::nullopt;
  std::string all;
  std::vector<char> buffer(1 << 16);
  int n = 0;
  while ((n = gzread(in.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
    all.append(buffer.data(), static_cast<std::size_t>(n));
  if (n < 0 || gzeof(in.get()) == 0) return std::nullopt;
  return all;
}

}  // namespace tarvex::test
