// Test helper: reads a statement corpus of engine/testdata. A corpus is a
// plain SQL file of records, each opened by a line that is exactly
// "-- accept" or "-- refuse" (what the database itself does with the
// record) and holding one statement up to the next such line. Other lines
// starting with "--" inside a record are part of its text.
// Header-only; for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvex::test {

struct CorpusRecord {
  bool accept = false;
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

// The records of a corpus file; empty when it cannot be read.
inline std::vector<CorpusRecord> read_corpus(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<CorpusRecord> records;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line == "-- accept" || line == "-- refuse") {
      records.push_back(CorpusRecord{line == "-- accept", {}, number});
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

}  // namespace tarvex::test
