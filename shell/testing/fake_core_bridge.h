// Test-only: a scripted CoreBridge and AppServices for orderings the real
// core cannot be made to produce. Both write one shared log, from any thread
// (work functions log from their background threads). The test keeps the
// State; Core owns the bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_services.h"
#include "shell/core.h"

namespace tarvex::test {

// Hex of the bytes, for log lines.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

struct FakeState {
  // Guards everything below; work functions and the test's threads share it.
  mutable std::mutex mutex;
  std::vector<std::string> log;

  // What the bridge answers.
  wire::ViewModel view;
  std::optional<shell::BridgeError> viewFailure;
  wire::RequestList eventAnswer;
  std::optional<shell::BridgeError> eventFailure;
  std::map<std::uint32_t, wire::RequestList> resolveAnswers;  // by request id
  std::optional<shell::BridgeError> resolveFailure;
  // Called on the GUI thread after each resolve is logged.
  std::function<void(std::uint32_t)> onResolve;

  // The background work; each logs its start first.
  std::function<shell::Bytes(const std::string&)> tablesWork = [](const std::string&) {
    return shell::Bytes{'T'};
  };
  std::function<std::expected<shell::Bytes, shell::CoreCallError>(const shell::Bytes&)> queryWork =
      [](const shell::Bytes&) { return shell::Bytes{'Q'}; };
  std::function<shell::Bytes(std::uint64_t)> cancelWork = [](std::uint64_t) {
    return shell::Bytes{'C'};
  };

  // What the services answer.
  bool updaterStarts = true;
  wire::CliLink link = wire::CliLink::NotInApplications{};

  void note(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex);
    return log;
  }
};

class FakeBridge final : public shell::CoreBridge {
 public:
  explicit FakeBridge(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

  std::expected<wire::ViewModel, shell::BridgeError> currentView() override {
    state_->note("currentView");
    std::lock_guard lock(state_->mutex);
    if (state_->viewFailure) return std::unexpected(*state_->viewFailure);
    return state_->view;
  }
  std::expected<wire::RequestList, shell::BridgeError> processEvent(
      const wire::Event& event) override {
    state_->note("processEvent " + std::to_string(event.index()));
    std::lock_guard lock(state_->mutex);
    if (state_->eventFailure) return std::unexpected(*state_->eventFailure);
    return state_->eventAnswer;
  }
  std::expected<wire::RequestList, shell::BridgeError> resolve(
      std::uint32_t requestId, std::span<const std::uint8_t> responseBytes) override {
    state_->note("resolve " + std::to_string(requestId) + " " + hex(responseBytes));
    std::function<void(std::uint32_t)> hook;
    std::expected<wire::RequestList, shell::BridgeError> answer;
    {
      std::lock_guard lock(state_->mutex);
      hook = state_->onResolve;
      if (state_->resolveFailure) {
        answer = std::unexpected(*state_->resolveFailure);
      } else if (auto found = state_->resolveAnswers.find(requestId);
                 found != state_->resolveAnswers.end()) {
        answer = found->second;
      }
    }
    if (hook) hook(requestId);
    return answer;
  }
  TablesFetcher tablesFetcher() override {
    std::lock_guard lock(state_->mutex);
    return [state = state_, work = state_->tablesWork](const std::string& databaseId) {
      state->note("tables " + databaseId);
      return work(databaseId);
    };
  }
  QueryRunner queryRunner() override {
    std::lock_guard lock(state_->mutex);
    return [state = state_, work = state_->queryWork](const shell::Bytes& operation) {
      state->note("query " + hex(operation));
      return work(operation);
    };
  }
  QueryCanceller queryCanceller() override {
    std::lock_guard lock(state_->mutex);
    return [state = state_, work = state_->cancelWork](std::uint64_t runId) {
      state->note("cancel " + std::to_string(runId));
      return work(runId);
    };
  }

 private:
  std::shared_ptr<FakeState> state_;
};

class FakeServices final : public shell::AppServices {
 public:
  explicit FakeServices(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

  bool startUpdater() override {
    state_->note("startUpdater");
    std::lock_guard lock(state_->mutex);
    return state_->updaterStarts;
  }
  void checkForUpdates() override { state_->note("checkForUpdates"); }
  wire::CliLink linkCli() override {
    state_->note("linkCli");
    std::lock_guard lock(state_->mutex);
    return state_->link;
  }

 private:
  std::shared_ptr<FakeState> state_;
};

// A Core over a FakeBridge and FakeServices sharing `state`.
inline std::unique_ptr<shell::Core> fakeCore(const std::shared_ptr<FakeState>& state) {
  auto core = shell::Core::create(std::make_unique<FakeBridge>(state),
                                  std::make_shared<FakeServices>(state));
  if (!core) return nullptr;
  return std::move(*core);
}

// A view model that differs from another by its search focus counter.
inline wire::ViewModel viewModel(std::uint64_t focusSearch) {
  wire::ViewModel view;
  view.app_name = "Tarvex";
  view.focus_search = focusSearch;
  return view;
}

inline wire::Request request(std::uint32_t id, wire::Effect effect) {
  return wire::Request{.id = id, .effect = std::move(effect)};
}

}  // namespace tarvex::test
