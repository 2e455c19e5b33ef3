// Test-only helpers: starting telemetry_child and waiting for it, and
// setting environment variables for the length of a test.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace tarvex::test {

// How a child ended.
struct Ending {
  bool exited = false;
  int code = -1;   // the exit status when exited
  int signal = 0;  // the signal that ended it otherwise
};

// The variables a child gets: this process's, without the proxy variables,
// then `overrides` (an empty value removes the variable).
inline std::vector<std::string> child_environment(
    const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const char* proxy : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                            "all_proxy", "NO_PROXY", "no_proxy"}) {
    variables.erase(proxy);
  }
  for (const auto& [name, value] : overrides) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> list;
  list.reserve(variables.size());
  for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
  return list;
}

// Runs telemetry_child with `arguments` and the given variables, its output
// going to `output`, and waits for it.
inline Ending run_child(
    const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables,
    const std::filesystem::path& output,
    const std::string& program = tarvex::test::built_path(TARVEX_TELEMETRY_CHILD)) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(variables);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ending ending;
  if (failed != 0) return ending;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    ending.exited = true;
    ending.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ending.signal = WTERMSIG(status);
  }
  return ending;
}

// What a child wrote to its output file.
inline std::string read_output(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folders of the children of one test: a cache folder of their own
// (XDG_CACHE_HOME), with the outbox inside, and a file for their output.
class ChildHome {
 public:
  std::filesystem::path cache() const { return folder_.path() / "cache"; }
  std::filesystem::path outbox() const { return cache() / "Tarvex" / "crash-reports"; }
  // What the children wrote so far.
  std::string output() const { return read_output(folder_.path() / "output"); }

  // Runs telemetry_child with `arguments` and these variables besides.
  Ending run(const std::vector<std::string>& arguments,
             std::map<std::string, std::string> variables = {}) const {
    return run_copy(tarvex::test::built_path(TARVEX_TELEMETRY_CHILD), arguments,
                    std::move(variables));
  }
  // The same with another copy of telemetry_child.
  Ending run_copy(const std::string& program, const std::vector<std::string>& arguments,
                  std::map<std::string, std::string> variables = {}) const {
    variables["XDG_CACHE_HOME"] = cache().string();
    return run_child(arguments, variables, folder_.path() / "output", program);
  }
  // A folder of this test's own.
  std::filesystem::path folder() const { return folder_.path(); }

 private:
  TempDir folder_;
};

// Sets or removes variables, putting the old values back when it goes away.
// Only for tests that run no other thread meanwhile.
class ScopedVariables {
 public:
  ScopedVariables() = default;
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables() {
    for (const auto& [name, old] : std::views::reverse(saved_)) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Sets `name` to `value`, or removes it when `value` is null.
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarvex::test
