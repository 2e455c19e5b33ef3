// Test-only helpers for the command tests: a temporary catalogue folder
// (XDG_DATA_HOME) with an in-memory keyring, SQLite files made from SQL, and
// whole command lines run through the entry with captured streams and a
// scripted standard input. Included by tests only; one test thread.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/store.h"
#include "cli/entry.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "testing/memory_keychain.h"
#include "testing/temp_dir.h"

namespace tarvex::test {

// How a command line run in this process ended and what it wrote.
struct CommandOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1), 0);
    settings.keyring = keyring;
    settings.opener = (temp.path() / "no-opener").string();
    settings.read_input = [this](std::size_t most) -> std::expected<std::string, std::error_code> {
      ++input_reads;
      if (input_error) return std::unexpected(*input_error);
      return input.substr(0, most);
    };
  }

  // Runs `tarvex <words...>`; both streams are terminals when `tty`.
  CommandOutcome tarvex(const std::vector<std::string>& words, bool tty = false) {
    cli::CapturedTerminal captured =
        tty ? cli::CapturedTerminal::tty(cli::WindowSize{50, 200}) : cli::CapturedTerminal();
    cli::ScopedTerminal scoped(captured);
    std::vector<std::string> args{"tarvex"};
    args.insert(args.end(), words.begin(), words.end());
    const cli::EntryOutcome outcome = cli::entry(
        args, {}, [this](cli::Cli command) { return cli::run_with(std::move(command), settings); });
    return {outcome.status, captured.out(), captured.err()};
  }

  // The catalogue as the application opens it, on the same folder and keyring.
  DatabaseStore store() {
    auto opened = DatabaseStore::open(temp.path() / "data" / "Tarvex", Caller::App, keyring);
    if (!opened) {
      ADD_FAILURE() << opened.error().display();
      std::abort();
    }
    return std::move(*opened);
  }

  // A SQLite file made from the SQL.
  std::string sqlite_file(const std::string& name, const std::string& sql) {
    std::string path = (temp.path() / name).string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    return path;
  }

  // A saved SQLite database; its id.
  std::string add_sqlite(const std::string& name, const std::string& path,
                         Environment environment = Environment::Local,
                         const std::optional<std::string>& group = std::nullopt) {
    auto added =
        store().add(name, DatabaseTarget{DatabaseTarget::Sqlite{path}}, environment, group);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added ? added->id : std::string();
  }

  std::string add_group(const std::string& name,
                        const std::optional<std::string>& parent = std::nullopt) {
    auto added = store().add_group(name, parent);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added ? added->id : std::string();
  }

  TempDir temp;
  std::shared_ptr<MemoryBackend> keyring = std::make_shared<MemoryBackend>();
  cli::RunSettings settings;
  std::string input;                           // standard input
  std::optional<std::error_code> input_error;  // or the failure of reading it
  int input_reads = 0;
};

}  // namespace tarvex::test
