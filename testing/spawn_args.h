// The argument and environment vectors a test hands to posix_spawn or
// execve, pointing into texts of their own: the program and its words, then
// NAME=value entries. Neither copied nor moved, so the pointers stay good.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::test {

class SpawnArgs {
 public:
  SpawnArgs(std::vector<std::string> arguments, const std::vector<std::string>& environment)
      : strings_(std::move(arguments)) {
    const std::size_t env_start = strings_.size();
    strings_.insert(strings_.end(), environment.begin(), environment.end());
    for (std::size_t i = 0; i < strings_.size(); ++i) {
      (i < env_start ? argv_ : envp_).push_back(strings_[i].data());
    }
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
  }
  SpawnArgs(const SpawnArgs&) = delete;
  SpawnArgs& operator=(const SpawnArgs&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// `program` followed by `words`.
inline std::vector<std::string> program_arguments(const char* program,
                                                  const std::vector<std::string>& words) {
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), words.begin(), words.end());
  return arguments;
}
// A catalogue and home in `home`, so that nothing of the user's is touched;
// `more` adds to it.
inline std::vector<std::string> home_environment(const std::filesystem::path& home,
                                                 std::vector<std::string> more = {}) {
  std::vector<std::string> environment = {"XDG_DATA_HOME=" + home.string(),
                                          "HOME=" + home.string()};
  environment.insert(environment.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
  return environment;
}
// The same with the keyring on the session bus `bus`.
inline std::vector<std::string> program_environment(const std::filesystem::path& home,
                                                    const std::string& bus,
                                                    std::vector<std::string> more = {}) {
  more.insert(more.begin(), "DBUS_SESSION_BUS_ADDRESS=" + bus);
  return home_environment(home, std::move(more));
}

}  // namespace tarvex::test
