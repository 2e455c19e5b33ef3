// Table lists read in the background while the main thread handles events:
// every read_tables call opens a catalogue handle of its own, so several run
// at once beside the model's store. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/app_test_support.h"
#include "core/screens.h"
#include "core/test_support.h"
#include "core/threads_test_support.h"

namespace tarvex::app {
namespace {

using test::Kinds;
using test::kQuery;
using test::kRender;

class ScreensThreads : public test::CoreTest {};

TEST_F(ScreensThreads, ReadTablesRunsBesideTheMainThreadsStore) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "db" + std::to_string(i);
    ids.push_back(saved_sqlite(name, "CREATE TABLE t" + std::to_string(i) + " (x);"));
  }
  Model model;
  test::Shell shell(model);

  std::vector<std::future<wire::TablesOutput>> reads;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& id : ids) {
      reads.push_back(std::async(std::launch::async, [id] { return read_tables(id); }));
    }
  }
  // Meanwhile the main thread reads the catalogue through the model.
  for (const std::string& id : ids) {
    EXPECT_EQ(shell.send(wire::Event::OpenDatabase{id}), (Kinds{kRender, kQuery}));
    shell.perform(kQuery);
  }

  for (std::size_t i = 0; i < reads.size(); ++i) {
    const std::string table = "t" + std::to_string(i % ids.size());
    EXPECT_EQ(
        reads[i].get(),
        wire::TablesOutput(wire::TablesOutput::Loaded{{wire::DatabaseTable{std::nullopt, table}}}));
  }
}

}  // namespace
}  // namespace tarvex::app
