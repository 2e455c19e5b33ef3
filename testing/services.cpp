/*
 * Finds the external test services from the environment and starts a private keyring for tests
 * that need one. postgres_server and keyring_bus read their variables once and keep the answer for
 * the process. postgres_server also checks, once, that its test program carries the postgres
 * label. PrivateKeyring::start makes a temporary folder and runs its own dbus-daemon from a config
 * written there. It then starts gnome-keyring-daemon on that bus, unlocked with a fixed password,
 * and asks the bus for the default collection and for the process owning the secrets name. The
 * destructor stops those processes and removes the folder.
 */
#include "testing/services.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "catalogue/credentials.h"
#include "testing/program.h"

namespace tarvex::test {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so exporting one as empty does not select a service.
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<PostgresServer> read_postgres() {
  auto url = variable("TARVEX_TEST_PG_URL");
  auto ca_file = variable("TARVEX_TEST_PG_CA");
  auto host = variable("TARVEX_TEST_PG_HOST");
  auto port_text = variable("TARVEX_TEST_PG_PORT");
  auto user = variable("TARVEX_TEST_PG_USER");
  auto password = variable("TARVEX_TEST_PG_PASSWORD");
  auto database = variable("TARVEX_TEST_PG_DATABASE");
  // All seven variables are needed; any one missing means no server rather than a partial one.
  if (!url || !ca_file || !host || !port_text || !user || !password || !database) {
    return std::nullopt;
  }
  int port = 0;
  const std::string_view digits = *port_text;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole text must be digits in 1..65535: "80x" stops parsing early and is refused, as is
  // "0".
  if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return PostgresServer{*std::move(url),  *std::move(ca_file),  *std::move(host),    port,
                        *std::move(user), *std::move(password), *std::move(database)};
}

std::optional<std::string> read_keyring_bus() {
  auto marked = variable("TARVEX_TEST_KEYRING_BUS");
  // The bus counts only while the session bus address is set and equals the marked one, so an
  // environment that changed DBUS_SESSION_BUS_ADDRESS gets no keyring bus.
  if (!marked || variable("DBUS_SESSION_BUS_ADDRESS") != marked) {
    return std::nullopt;
  }
  return marked;
}

// Under CTest each program has its labels in TARVEX_TEST_LABELS (tarvex_test
// in CMakeLists.txt). One that reaches the PostgreSQL server must carry
// postgres: only those are run against the other releases. Said once.
void expect_labelled_postgres() {
  static std::once_flag once;
  // call_once runs the check on the first call only, so many postgres_server calls report a
  // missing label once.
  std::call_once(once, [] {
    const char* labels = std::getenv("TARVEX_TEST_LABELS");
    if (labels == nullptr) return;  // run by hand, not by CTest
    std::string_view rest(labels);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // substr(0, npos) takes the whole rest, so the last label is compared too: "unit,postgres"
      // matches on its second label, while "postgresql" would not match.
      if (rest.substr(0, comma) == "postgres") return;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    ADD_FAILURE() << "This program reaches the PostgreSQL test server but is not labelled "
                     "postgres, so the stages that test the other PostgreSQL releases leave it "
                     "out: a test program is labelled postgres when its file name holds "
                     "\"postgres\" (tarvex_library in CMakeLists.txt)";
  });
}

}  // namespace

const PostgresServer* postgres_server() {
  // Checked before the server is read, so a mislabelled program fails even when no server is
  // configured.
  expect_labelled_postgres();
  // A function-local static reads the variables on first use only, so later changes to the
  // environment are not seen.
  static const std::optional<PostgresServer> server = read_postgres();
  return server ? &*server : nullptr;
}

const std::string* keyring_bus() {
  static const std::optional<std::string> bus = read_keyring_bus();
  return bus ? &*bus : nullptr;
}

// Only the exact text "true" counts; "1" or "TRUE" do not.
bool under_ci() { return variable("CI") == "true"; }

std::string missing_service_message(const char* service) {
  return fmt::format(
      "the {} test service is not running: run the tests under scripts/with-services.sh{}", service,
      under_ci() ? " (CI=true: a missing service fails the run)" : "");
}

}  // namespace tarvex::test

namespace tarvex::test {
namespace {

extern "C" char** environ;  // NOLINT(readability-redundant-declaration)

// The current environment with these variables set (replaced when there).
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> out = settings;
  // Settings come first, and each inherited entry whose name a setting has is left out, so each
  // name appears once: HOME=/x over an environ of HOME=/root and PATH=/bin gives HOME=/x then
  // PATH=/bin.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& setting : settings) {
      // The name is the text before the first '='; an entry with no '=' is compared whole.
      replaced = replaced || setting.substr(0, setting.find('=')) == name;
    }
    if (!replaced) out.emplace_back(text);
  }
  return out;
}

struct Spawned {
  int pid = -1;
  int in = -1;   // the child's standard input, or -1
  int out = -1;  // the child's standard output, or -1
};

// Starts a program from PATH with the environment given; standard input and
// output are pipes when asked for, standard error goes to /dev/null.
Spawned spawn(const std::vector<std::string>& words, const std::vector<std::string>& environment,
              bool with_input, bool with_output) {
  // Copies are taken so their data() can be handed out as char* in the null-terminated argv and
  // envp arrays that posix_spawnp reads.
  std::vector<std::string> strings = words;
  std::vector<std::string> env = environment;
  std::vector<char*> argv, envp;
  for (std::string& word : strings) argv.push_back(word.data());
  for (std::string& setting : env) envp.push_back(setting.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // A failed pipe gives a Spawned with pid -1, which callers treat as a failure to start.
  if (with_input && pipe2(in, O_CLOEXEC) != 0) return {};
  if (with_output && pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (with_input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (with_output) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here whether or not it started, so end of file on out arrives when
  // the child closes its copy.
  if (with_input) close(in[0]);
  if (with_output) close(out[1]);
  if (spawned != 0) {
    if (with_input) close(in[1]);
    if (with_output) close(out[0]);
    return {};
  }
  return Spawned{pid, with_input ? in[1] : -1, with_output ? out[0] : -1};
}

// Runs a program to its end; its standard output, none when it failed.
std::optional<std::string> output_of(const std::vector<std::string>& words,
                                     const std::vector<std::string>& environment) {
  // Run through Program, so the same deadline kills a hung command; its standard error is read and
  // dropped.
  Outcome outcome = run(Launch(words).environment(environment));
  if (outcome.status != 0) return std::nullopt;
  return std::move(outcome.out);
}

// Ends a process of ours, a child or not, and reaps it when it is a child.
void stop(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);  // a stopped process would not act on SIGTERM
  kill(pid, SIGTERM);
  // Waits up to 50 rounds of 100 ms, about five seconds, for the process to go before sending
  // SIGKILL.
  for (int i = 0; i < 50; ++i) {
    const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
    // waitpid fails for a process that is not our child, so kill with signal 0 asks whether it
    // still exists; the process counts as gone once that fails.
    if (reaped == pid || (reaped < 0 && kill(pid, 0) != 0)) return;
    usleep(100'000);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored; this last reap does not block.
  waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

keychain::Values urls_marked(const Keychain& keyring, const std::string& mark) {
  keychain::Values found;
  auto all = keyring.load_all(credentials::kService);
  // Up to ten retries 20 ms apart, about 200 ms, since the load can fail for a moment; the test
  // fails only when the last try still fails.
  for (int again = 0; !all && again < 10; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    all = keyring.load_all(credentials::kService);
  }
  EXPECT_TRUE(all.has_value());
  if (!all) return found;
  for (auto& [account, value] : *all) {
    // Keeps each value whose text contains the mark anywhere, keyed by its account.
    if (value.find(mark) != std::string::npos) found.emplace(account, value);
  }
  return found;
}

std::unique_ptr<PrivateKeyring> PrivateKeyring::start(std::string& why) {
  // Each pid and folder_ is stored as soon as it exists, so every early return below drops keyring
  // and its destructor stops what was started and removes the folder.
  std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring());
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvex-keyring.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's name.
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "no temporary folder";
    return nullptr;
  }
  keyring->folder_ = pattern;
  const std::string& root = keyring->folder_;
  for (const char* sub : {"/home", "/data", "/config", "/cache", "/run"}) {
    // These give the keyring its own home, XDG and runtime locations inside the folder, set in the
    // environment below.
    mkdir((root + sub).c_str(), 0700);
  }
  {
    std::ofstream conf(root + "/bus.conf");
    // A session bus listening on a socket inside the folder that lets every connection own any
    // name and send to any destination.
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path="
         << root
         << "/run/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n";
  }
  // --print-address=1 writes the address to descriptor 1, which spawn makes the pipe read below.
  const Spawned bus = spawn({"dbus-daemon", "--config-file=" + root + "/bus.conf", "--nofork",
                             "--nopidfile", "--print-address=1"},
                            environment_with({}), false, true);
  if (bus.pid < 0) {
    why = "dbus-daemon could not be started";
    return nullptr;
  }
  keyring->bus_pid_ = bus.pid;
  // The address is the first line it prints; the pipe stays open after it.
  std::string address;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until a newline or a 20 s limit shared with the collection wait below; a read of 0 or an
  // error ends early and leaves no address.
  while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd fd{bus.out, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(bus.out, buffer, sizeof buffer);
    if (got <= 0) break;
    address.append(buffer, static_cast<std::size_t>(got));
  }
  close(bus.out);
  if (address.find('\n') == std::string::npos) {
    why = "dbus-daemon gave no address";
    return nullptr;
  }
  keyring->bus_ = address.substr(0, address.find('\n'));

  // The daemon and every dbus-send below see the private bus and the folder's locations in place
  // of the user's.
  const std::vector<std::string> environment =
      environment_with({"DBUS_SESSION_BUS_ADDRESS=" + keyring->bus_, "HOME=" + root + "/home",
                        "XDG_DATA_HOME=" + root + "/data", "XDG_CONFIG_HOME=" + root + "/config",
                        "XDG_CACHE_HOME=" + root + "/cache", "XDG_RUNTIME_DIR=" + root + "/run"});
  // --unlock makes the login collection with the password on standard input.
  const Spawned daemon =
      spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            environment, true, false);
  if (daemon.pid < 0) {
    why = "gnome-keyring-daemon could not be started";
    return nullptr;
  }
  keyring->keyring_pid_ = daemon.pid;
  const std::string password = "private-keyring-password";
  // One write only; a short write counts as a failure.
  const bool written =
      write(daemon.in, password.data(), password.size()) == static_cast<ssize_t>(password.size());
  // Closed right after the write, so the daemon reads the password to its end.
  close(daemon.in);
  if (!written) {
    why = "gnome-keyring-daemon did not take its password";
    return nullptr;
  }
  while (std::chrono::steady_clock::now() < give_up) {
    // Polled every 50 ms until the secrets service answers with a collection path; before the
    // daemon is on the bus, dbus-send exits nonzero and output_of gives none.
    auto alias = output_of(
        {"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default"},
        environment);
    if (alias) {
      // The literal reply has spaces and a newline around the path: "
      // /org/freedesktop/secrets/collection/login\n" becomes the bare path.
      std::erase_if(*alias, [](char c) { return c == ' ' || c == '\n'; });
      if (alias->starts_with("/org/freedesktop/secrets/collection/")) {
        keyring->collection_ = *alias;
        break;
      }
    }
    usleep(50'000);
  }
  if (keyring->collection_.empty()) {
    why = "gnome-keyring-daemon gave no default collection";
    return nullptr;
  }
  // The process that answers on the bus, which need not be the one started.
  auto owner =
      output_of({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                 "string:org.freedesktop.secrets"},
                environment);
  // "uint32 <pid>": the number after the type.
  int pid = 0;
  if (owner && owner->find("uint32 ") != std::string::npos) {
    // atoi stops at the first non-digit, so "uint32 4242\n" gives 4242; 7 is the length of "uint32
    // ".
    pid = std::atoi(owner->c_str() + owner->find("uint32 ") + 7);
  }
  if (pid <= 0) {
    why = "the keyring's process could not be found";
    return nullptr;
  }
  // owner_pid_ can differ from keyring_pid_, and the destructor then stops both.
  keyring->owner_pid_ = pid;
  return keyring;
}

bool PrivateKeyring::lock() {
  // Locks the default collection through the secrets service on the private bus; true only when
  // dbus-send exited with status 0.
  return output_of({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                    "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                    "array:objpath:" + collection_},
                   environment_with({"DBUS_SESSION_BUS_ADDRESS=" + bus_}))
      .has_value();
}

PrivateKeyring::~PrivateKeyring() {
  // The bus owner is stopped first when it is a separate process, then the started daemon, then
  // the bus they talk over; stop ignores a pid of 0 or less.
  if (owner_pid_ != keyring_pid_) stop(owner_pid_);
  stop(keyring_pid_);
  stop(bus_pid_);
  if (!folder_.empty()) {
    std::error_code ignored;
    // The error-code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace tarvex::test
