// Test-only: what an end-to-end test of the shell needs to drive a real Core
// over LiveBridge and libtarvex_core.so: a bridge that notes what passes
// through it, and a SQLite file saved in the catalogue. A test that includes
// this links tarvex_catalogue.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/store.h"
#include "shell/core.h"
#include "shell/live_bridge.h"
#include "shell/tarvex_app.h"
#include "shell/testing/qt_test_support.h"
#include "testing/memory_keychain.h"
#include "testing/sqlite_file.h"

namespace tarvex::test {

// Forwards to a LiveBridge, noting each event it is handed, the requests that
// expect an answer until they are resolved, and when a query's work begins.
class ObservedBridge final : public shell::CoreBridge {
 public:
  struct Seen {
    std::vector<wire::Event> events;  // GUI thread only
    std::set<std::uint32_t> waiting;  // GUI thread only
    std::atomic<int> queriesBegun = 0;

    template <class Case>
    int count() const {
      int n = 0;
      for (const wire::Event& event : events) n += event.is<Case>() ? 1 : 0;
      return n;
    }
  };

  explicit ObservedBridge(std::shared_ptr<Seen> seen)
      : live_(std::make_shared<shell::CoreFfi>()), seen_(std::move(seen)) {}

  std::expected<wire::ViewModel, shell::BridgeError> currentView() override {
    return live_.currentView();
  }
  std::expected<wire::RequestList, shell::BridgeError> processEvent(
      const wire::Event& event) override {
    seen_->events.push_back(event);
    return noted(live_.processEvent(event));
  }
  std::expected<wire::RequestList, shell::BridgeError> resolve(
      std::uint32_t requestId, std::span<const std::uint8_t> responseBytes) override {
    seen_->waiting.erase(requestId);
    return noted(live_.resolve(requestId, responseBytes));
  }
  TablesFetcher tablesFetcher() override { return live_.tablesFetcher(); }
  QueryRunner queryRunner() override {
    return [seen = seen_, run = live_.queryRunner()](const shell::Bytes& operation) {
      ++seen->queriesBegun;
      return run(operation);
    };
  }
  QueryCanceller queryCanceller() override { return live_.queryCanceller(); }

 private:
  std::expected<wire::RequestList, shell::BridgeError> noted(
      std::expected<wire::RequestList, shell::BridgeError> requests) {
    if (requests) {
      for (const wire::Request& request : *requests) {
        if (!request.effect.is<wire::Effect::Render>() &&
            !request.effect.is<wire::Effect::CheckForUpdates>()) {
          seen_->waiting.insert(request.id);
        }
      }
    }
    return requests;
  }

  shell::LiveBridge live_;
  std::shared_ptr<Seen> seen_;
};

// A SQLite file `folder`/`name` made by `sql`, saved in the catalogue of the
// data folder `dataHome` (what XDG_DATA_HOME points to) in `environment`; its
// database id, or empty after a failed expectation.
inline std::string saveSqlite(const std::filesystem::path& folder,
                              const std::filesystem::path& dataHome, const std::string& name,
                              const std::string& sql,
                              Environment environment = Environment::Local) {
  const auto path = folder / name;
  make_sqlite_file(path, sql);
  auto store =
      DatabaseStore::open(dataHome / "Tarvex", Caller::App, std::make_shared<MemoryBackend>());
  EXPECT_TRUE(store.has_value());
  if (!store) return {};
  auto added = store->add(name, DatabaseTarget{DatabaseTarget::Sqlite{path.string()}}, environment,
                          std::nullopt);
  EXPECT_TRUE(added.has_value()) << added.error().display();
  return added ? added->id : std::string();
}

// Shows `app`'s window, makes it the active one and waits until `start` and
// every request it led to are answered.
inline ::testing::AssertionResult shownAndStarted(shell::TarvexApp& app,
                                                  const ObservedBridge::Seen& seen) {
  app.show();
  QWidget* window = app.window();
  if (!QTest::qWaitForWindowExposed(window)) return ::testing::AssertionFailure() << "not exposed";
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) return ::testing::AssertionFailure() << "not active";
  if (!waitFor([&] { return seen.count<wire::Event::Start>() == 1 && seen.waiting.empty(); })) {
    return ::testing::AssertionFailure() << "start not answered";
  }
  QCoreApplication::processEvents();
  return ::testing::AssertionSuccess();
}

// The query screen of `core`'s view model, or null on the index screen.
inline const wire::QueryScreen* queryScreen(const shell::Core& core) {
  const auto* query = core.view()->screen.get_if<wire::Screen::Query>();
  return query != nullptr ? &query->screen : nullptr;
}

}  // namespace tarvex::test
