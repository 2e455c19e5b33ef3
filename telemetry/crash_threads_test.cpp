// End to end: child processes start the client against a loopback ingest
// server run by the test, crash or exit, and the next start delivers.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "telemetry/child_test_support.h"

namespace tarvex::telemetry {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// Stands for a connection URL with a password that the program was given.
constexpr std::string_view kSecret = "postgres://admin:Hunter2-7f3a9c@db.internal/prod";

struct Request {
  std::string head;  // request line and headers
  std::string body;
};

// A loopback HTTP server that records every request and answers with
// `status`; with 0 it never replies, like an ingest host that has stopped
// responding.
class FakeIngest {
 public:
  explicit FakeIngest(int status = 200)
      : status_(status), listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeIngest() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  FakeIngest(const FakeIngest&) = delete;
  FakeIngest& operator=(const FakeIngest&) = delete;

  std::uint16_t port() const { return port_; }
  std::string dsn() const { return fmt::format("http://{}@127.0.0.1:{}/42", kKey, port_); }

  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_.load()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Request request;
      if (read_request(connection, request)) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      if (status_ != 0) {
        const std::string reply = fmt::format(
            "HTTP/1.1 {} Whatever\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{{}}", status_);
        (void)!write(connection, reply.data(), reply.size());
        close(connection);
      } else {
        held_.push_back(connection);
      }
    }
  }

  bool read_request(int connection, Request& request) {
    std::string data;
    char buffer[8192];
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    while (true) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          request.head = data.substr(0, head_end);
          std::string lower = request.head;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const std::size_t field = lower.find("\r\ncontent-length:");
          if (field != std::string::npos) {
            body_length = std::stoul(lower.substr(field + 17));
          }
        }
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) {
        request.body = data.substr(head_end + 4, body_length);
        return true;
      }
      pollfd readable{connection, POLLIN, 0};
      if (stop_.load() || poll(&readable, 1, 5000) <= 0) return false;
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int status_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;  // only the server thread, then the destructor
  std::mutex mutex_;
  std::vector<Request> requests_;  // guarded by mutex_
};

// The items of an envelope: their headers and payloads in turn.
std::vector<json> envelope_lines(std::string_view text) {
  std::vector<json> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(json::parse(text.substr(0, end), nullptr, false));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The envelopes received that hold an item of `type`.
std::vector<std::vector<json>> envelopes_with(const std::vector<Request>& requests,
                                              std::string_view type) {
  std::vector<std::vector<json>> found;
  for (const Request& request : requests) {
    std::vector<json> lines = envelope_lines(request.body);
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
      if (lines[i].is_object() && lines[i].value("type", "") == type) {
        found.push_back(lines);
        break;
      }
    }
  }
  return found;
}

const json* item(const std::vector<json>& envelope, std::string_view type) {
  for (std::size_t i = 1; i + 1 < envelope.size(); i += 2) {
    if (envelope[i].value("type", "") == type) return &envelope[i + 1];
  }
  return nullptr;
}

// An endpoint where nothing listens.
std::string nowhere() { return fmt::format("http://{}@127.0.0.1:9/42", kKey); }

struct Scenario {
  const char* component;
  const char* how;
  int signal;
  const char* exception_type;
  const char* exception_value;
};

class TelemetryCrash : public ::testing::TestWithParam<Scenario> {};

TEST_P(TelemetryCrash, IsDeliveredByTheNextStart) {
  const Scenario& scenario = GetParam();
  FakeIngest ingest;
  const test::ChildHome home;
  const std::map<std::string, std::string> secret = {{"TARVEX_TEST_SECRET", std::string(kSecret)}};

  const test::Ending crashed =
      home.run({ingest.dsn(), scenario.component, scenario.how, std::string(kSecret)}, secret);
  ASSERT_FALSE(crashed.exited) << "exit status " << crashed.code << "\n" << home.output();
  EXPECT_EQ(crashed.signal, scenario.signal);

  struct stat info {};
  ASSERT_EQ(stat(home.outbox().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(home.outbox())) {
    left.push_back(entry);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].extension(), ".envelope");
  EXPECT_TRUE(envelopes_with(ingest.requests(), "event").empty());

  const test::Ending next = home.run({ingest.dsn(), scenario.component, "return"}, secret);
  ASSERT_TRUE(next.exited);
  EXPECT_EQ(next.code, 0) << home.output();
  EXPECT_TRUE(std::filesystem::is_empty(home.outbox()));

  const std::vector<Request> requests = ingest.requests();
  const auto events = envelopes_with(requests, "event");
  ASSERT_EQ(events.size(), 1u);
  const json& event = *item(events[0], "event");
  EXPECT_EQ(events[0][0]["event_id"], event["event_id"]);
  EXPECT_EQ(event["release"], "tarvex@0.1.0");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["tags"], json({{"component", scenario.component}}));
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
  EXPECT_TRUE(event["contexts"]["device"].contains("arch"));
  EXPECT_TRUE(event["contexts"]["runtime"].contains("version"));

  const json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], scenario.exception_type);
  EXPECT_EQ(exception["value"], scenario.exception_value);
  if (scenario.signal == SIGSEGV) {
    EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], SIGSEGV);
  }
  const json& frames = exception["stacktrace"]["frames"];
  ASSERT_TRUE(frames.is_array());
  ASSERT_FALSE(frames.empty());

  // The child's own image, with its build id, and frames that lie in it.
  const json& images = event["debug_meta"]["images"];
  ASSERT_TRUE(images.is_array());
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images[0]["code_file"], tarvex::test::built_path(TARVEX_TELEMETRY_CHILD));
  EXPECT_EQ(images[0]["debug_id"].get<std::string>().size(), 36u);
  const std::uint64_t base = std::stoull(images[0]["image_addr"].get<std::string>(), nullptr, 16);
  const std::uint64_t end = base + images[0]["image_size"].get<std::uint64_t>();
  int in_child = 0;
  for (const json& frame : frames) {
    const std::uint64_t address =
        std::stoull(frame["instruction_addr"].get<std::string>(), nullptr, 16);
    if (address >= base && address < end) ++in_child;
  }
  EXPECT_GT(in_child, 0);

  const json* session = item(events[0], "session");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ((*session)["status"], "crashed");
  EXPECT_EQ((*session)["attrs"]["release"], "tarvex@0.1.0");

  for (const Request& request : requests) {
    EXPECT_NE(request.head.find("POST /api/42/envelope/ HTTP/1.1"), std::string::npos);
    EXPECT_NE(request.head.find(fmt::format("X-Sentry-Auth: Sentry sentry_version=7, "
                                            "sentry_client=tarvex-telemetry/0.1.0, sentry_key={}",
                                            kKey)),
              std::string::npos);
    EXPECT_NE(request.head.find("Content-Type: application/x-sentry-envelope"), std::string::npos);
    for (std::string_view part : {std::string_view("Hunter2"), kSecret}) {
      EXPECT_EQ(request.head.find(part), std::string::npos);
      EXPECT_EQ(request.body.find(part), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Both, TelemetryCrash,
    ::testing::Values(Scenario{"cli", "segv", SIGSEGV, "SIGSEGV", "Segmentation fault"},
                      Scenario{"app", "segv", SIGSEGV, "SIGSEGV", "Segmentation fault"},
                      Scenario{"cli", "abort", SIGABRT, "SIGABRT", "Aborted"},
                      Scenario{"app", "throw", SIGABRT, "std::terminate",
                               "uncaught exception of type St13runtime_error"}),
    [](const auto& test) { return std::string(test.param.component) + "_" + test.param.how; });

TEST(TelemetryCrashImages, IncludeThoseLoadedAfterTheStart) {
  FakeIngest ingest;
  const test::ChildHome home;
  const test::Ending crashed = home.run({ingest.dsn(), "app", "load-segv"});
  ASSERT_EQ(crashed.signal, SIGSEGV) << crashed.code << home.output();
  ASSERT_EQ(home.run({ingest.dsn(), "app", "return"}).code, 0) << home.output();
  const auto events = envelopes_with(ingest.requests(), "event");
  ASSERT_EQ(events.size(), 1u);
  int loaded = 0;
  for (const json& image : (*item(events[0], "event"))["debug_meta"]["images"]) {
    if (image["code_file"].get<std::string>().ends_with("/libanl.so.1")) {
      ++loaded;
      EXPECT_EQ(image["debug_id"].get<std::string>().size(), 36u);
    }
  }
  EXPECT_EQ(loaded, 1);
}

TEST(TelemetryOutboxDelivery, KeepsOnlyReportsThatMayStillBeDelivered) {
  struct Case {
    int status;  // -1: nothing listens
    bool kept;
  };
  for (const Case& c :
       {Case{-1, true}, Case{503, true}, Case{429, true}, Case{400, false}, Case{200, false}}) {
    SCOPED_TRACE(c.status);
    const test::ChildHome home;
    ASSERT_EQ(home.run({nowhere(), "cli", "abort"}).signal, SIGABRT) << home.output();
    ASSERT_FALSE(std::filesystem::is_empty(home.outbox()));

    std::optional<FakeIngest> ingest;
    if (c.status > 0) ingest.emplace(c.status);
    const test::Ending next = home.run({ingest ? ingest->dsn() : nowhere(), "cli", "return"});
    EXPECT_EQ(next.code, 0) << home.output();
    EXPECT_EQ(std::filesystem::is_empty(home.outbox()), !c.kept);
    if (ingest) {
      EXPECT_EQ(envelopes_with(ingest->requests(), "event").size(), 1u);
    }

    // A report that was kept goes with a later start.
    if (c.kept) {
      FakeIngest later;
      EXPECT_EQ(home.run({later.dsn(), "cli", "return"}).code, 0) << home.output();
      EXPECT_TRUE(std::filesystem::is_empty(home.outbox()));
      EXPECT_EQ(envelopes_with(later.requests(), "event").size(), 1u);
    }
  }
}

TEST(TelemetrySessions, StartAndEndWithTheGuard) {
  FakeIngest ingest;
  const test::ChildHome home;
  const test::Ending ending = home.run({ingest.dsn(), "cli", "return"});
  ASSERT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0) << home.output();
  const auto sessions = envelopes_with(ingest.requests(), "session");
  ASSERT_EQ(sessions.size(), 2u);
  const json& first = *item(sessions[0], "session");
  const json& last = *item(sessions[1], "session");
  EXPECT_EQ(first["status"], "ok");
  EXPECT_EQ(first["init"], true);
  EXPECT_EQ(last["status"], "exited");
  EXPECT_EQ(last["sid"], first["sid"]);
  EXPECT_EQ(last["attrs"]["environment"], "production");
}

TEST(TelemetryExit, WithTheGuardHeldEndsNormally) {
  FakeIngest answering;
  FakeIngest silent(0);
  for (FakeIngest* ingest : {&answering, &silent}) {
    for (const char* how : {"exit1", "exit2"}) {
      SCOPED_TRACE(how);
      const test::ChildHome home;
      const test::Ending ending = home.run({ingest->dsn(), "cli", how});
      ASSERT_TRUE(ending.exited) << "signal " << ending.signal;
      EXPECT_EQ(ending.code, how == std::string_view("exit1") ? 1 : 2) << home.output();
    }
  }
}

TEST(TelemetryDrop, GivesUpOnAServerThatDoesNotAnswer) {
  FakeIngest silent(0);
  const test::ChildHome home;
  const test::Ending ending = home.run({silent.dsn(), "app", "return"});
  ASSERT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0) << home.output();
  EXPECT_FALSE(silent.requests().empty());
}

// The monotonic time at which a "timed-" child said it was ending.
std::optional<std::chrono::steady_clock::time_point> ending_at(const std::string& output) {
  const std::size_t at = output.rfind("ending at ");
  if (at == std::string::npos) return std::nullopt;
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(std::stoll(output.substr(at + 10))));
}

// How long a "timed-" child of `home` took from saying it was ending to its
// end.
std::optional<std::chrono::steady_clock::duration> ending_of(const test::ChildHome& home,
                                                             const std::string& dsn,
                                                             const char* how) {
  const test::Ending ending = home.run({dsn, "cli", how});
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_TRUE(ending.exited) << "signal " << ending.signal << "\n" << home.output();
  const auto started_ending = ending_at(home.output());
  EXPECT_TRUE(started_ending.has_value()) << home.output();
  if (!ending.exited || !started_ending) return std::nullopt;
  return ended - *started_ending;
}

TEST(TelemetryStall, EndingWaitsOnlyABriefMomentAndLeavesTheReportForLater) {
  const test::ChildHome home;
  ASSERT_EQ(home.run({nowhere(), "cli", "abort"}).signal, SIGABRT) << home.output();
  ASSERT_FALSE(std::filesystem::is_empty(home.outbox()));

  // Accepts and reads, never answers: every delivery hangs until given up.
  FakeIngest stalled(0);
  FakeIngest answering_ingest;
  for (const char* how : {"timed-return", "timed-exit1"}) {
    SCOPED_TRACE(how);
    // The same ending in this run with an ingest that answers at once: the
    // child's own work to its end, however slow the machine is now. Each
    // is the shortest of three, since a busy machine's pauses only add.
    std::optional<std::chrono::steady_clock::duration> answering;
    std::optional<std::chrono::steady_clock::duration> ending;
    for (int run = 0; run < 3; ++run) {
      const test::ChildHome answered;
      ASSERT_EQ(answered.run({nowhere(), "cli", "abort"}).signal, SIGABRT) << answered.output();
      const auto answered_ending = ending_of(answered, answering_ingest.dsn(), how);
      ASSERT_TRUE(answered_ending.has_value());
      answering = std::min(answering.value_or(*answered_ending), *answered_ending);

      // The report is not delivered, so each run finds it again.
      const auto stalled_ending = ending_of(home, stalled.dsn(), how);
      ASSERT_TRUE(stalled_ending.has_value());
      ending = std::min(ending.value_or(*stalled_ending), *stalled_ending);
    }
    const auto ms = [](std::chrono::steady_clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << how << ": ended " << ms(*ending) << " ms after it began ending; answered at once, "
              << ms(*answering) << " ms\n";
    // The brief moment (300 ms) and as much again twice beyond the answered
    // ending, far below the 15 s a wait for the delivery would take.
    EXPECT_LT(*ending, *answering + std::chrono::milliseconds(900));
    EXPECT_FALSE(std::filesystem::is_empty(home.outbox()));
  }
  EXPECT_FALSE(envelopes_with(stalled.requests(), "event").empty());

  FakeIngest answering;
  EXPECT_EQ(home.run({answering.dsn(), "cli", "return"}).code, 0) << home.output();
  EXPECT_TRUE(std::filesystem::is_empty(home.outbox()));
  EXPECT_EQ(envelopes_with(answering.requests(), "event").size(), 1u);
}

TEST(TelemetryCrashImages, NameFilesUnderTheHomeFolderFromTilde) {
  FakeIngest ingest;
  const test::ChildHome home;
  const std::filesystem::path user_home = home.folder() / "home" / "ann";
  std::filesystem::create_directories(user_home / "bin");
  const std::filesystem::path copy = user_home / "bin" / "telemetry_child";
  std::filesystem::copy_file(tarvex::test::built_path(TARVEX_TELEMETRY_CHILD), copy);
  const std::map<std::string, std::string> variables = {{"HOME", user_home.string()}};

  ASSERT_EQ(home.run_copy(copy, {ingest.dsn(), "cli", "segv"}, variables).signal, SIGSEGV)
      << home.output();
  ASSERT_EQ(home.run_copy(copy, {ingest.dsn(), "cli", "return"}, variables).code, 0)
      << home.output();
  const auto events = envelopes_with(ingest.requests(), "event");
  ASSERT_EQ(events.size(), 1u);
  const json& images = (*item(events[0], "event"))["debug_meta"]["images"];
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images[0]["code_file"], "~/bin/telemetry_child");
  for (const Request& request : ingest.requests()) {
    EXPECT_EQ(request.body.find(user_home.string()), std::string::npos);
  }
}

TEST(TelemetryDelivery, GoesThroughTheProxyOfTheVariables) {
  FakeIngest proxy;
  const test::ChildHome home;
  // Nothing listens on the endpoint itself; only the proxy can carry it.
  const test::Ending ending =
      home.run({nowhere(), "cli", "return"},
               {{"http_proxy", fmt::format("http://127.0.0.1:{}", proxy.port())}});
  ASSERT_TRUE(ending.exited) << home.output();
  const std::vector<Request> requests = proxy.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests[0].head.starts_with("POST http://127.0.0.1:9/api/42/envelope/ HTTP/1.1"))
      << requests[0].head;
}

}  // namespace
}  // namespace tarvex::telemetry
