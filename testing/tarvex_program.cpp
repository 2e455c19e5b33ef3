/*
 * Runs the built program for tests and cleans up after it. `launch` builds each call with the
 * test's folder as home and the shared keyring bus. `remember` takes the id from a `database add`
 * confirmation through `added_id` and keeps it. `TearDown` then removes each kept id through the
 * program again.
 */
#include "testing/tarvex_program.h"

#include <string_view>

#include "testing/services.h"
#include "testing/spawn_args.h"

namespace tarvex::test {

std::string added_id(const Outcome& added) {
  EXPECT_EQ(added.status, 0) << added.err;
  // "Added <environment> database <name> (<id>).": the id is in the last
  // parentheses, since the name may hold some too.
  std::string_view line = added.out;
  // One trailing newline is dropped so the line can be checked for its closing ")." ending.
  if (line.ends_with('\n')) line.remove_suffix(1);
  const std::size_t open = line.rfind(" (");
  if (!line.starts_with("Added ") || !line.ends_with(").") || open == std::string_view::npos) {
    ADD_FAILURE() << "no confirmation of a saved database in: " << added.out;
    return {};
  }
  // The id runs from just after " (" to just before ")."; for "X (ab)." the size is 7 and `open`
  // is 1, so the substring starts at 3 with length 7 - 1 - 4 = 2, giving "ab".
  return std::string(line.substr(open + 2, line.size() - open - 4));
}

void SavedDatabasesTest::TearDown() {
  for (const std::string& id : ids) run(launch({"database", "remove", id}));
}

Launch SavedDatabasesTest::launch(const std::vector<std::string>& words,
                                  const std::filesystem::path& home,
                                  std::vector<std::string> more) const {
  const std::string* bus = keyring_bus();
  Launch launch(program_arguments(program_.c_str(), words));
  launch.environment(program_environment(home.empty() ? temp.path() : home,
                                         bus != nullptr ? *bus : std::string(), std::move(more)));
  return launch;
}

std::string SavedDatabasesTest::remember(const Outcome& added) {
  std::string id = added_id(added);
  // Only ids actually found are kept, so `TearDown` never runs `database remove` with an empty id.
  if (!id.empty()) ids.push_back(id);
  return id;
}

}  // namespace tarvex::test
