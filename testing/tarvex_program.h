// The built `tarvex` run from a test on a folder of the test's own (its home
// and catalogue) with the shared test keyring: the id a `database add`
// confirmation names, and a fixture that removes every database a test saved
// through the program, so that the keyring keeps nothing of it.
// Not thread-safe: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace tarvex::test {

// The id in the confirmation a successful `database add` prints ("Added
// local database App (<id>)."); a test failure, and empty, when `added`
// failed or printed no such line.
std::string added_id(const Outcome& added);

class SavedDatabasesTest : public ::testing::Test {
 protected:
  // `program`: the path of the built `tarvex`.
  explicit SavedDatabasesTest(std::string program) : program_(std::move(program)) {}

  // Removes every database in `ids` through the program.
  void TearDown() override;

  // The program with `words`, with `home` (the test's folder when empty) as
  // its home and data folder and the shared test keyring's bus; `more` adds
  // environment entries.
  Launch launch(const std::vector<std::string>& words, const std::filesystem::path& home = {},
                std::vector<std::string> more = {}) const;

  // The id `added` names (see added_id), kept in `ids`.
  std::string remember(const Outcome& added);

  TempDir temp;
  // Databases saved in the test's folder, removed once the test is over.
  std::vector<std::string> ids;

 private:
  std::string program_;
};

}  // namespace tarvex::test
