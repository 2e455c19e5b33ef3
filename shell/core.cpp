#include "shell/core.h"

#include <QMetaObject>
#include <QtGlobal>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "wire/codec.h"

namespace tarvex::shell {
namespace {

[[noreturn]] void stop(const BridgeError& error) { qFatal("%s", describe(error).c_str()); }

std::expected<Bytes, BridgeError> encoded(const auto& value) {
  auto bytes = wire::encode(value, wire::Mode::shell());
  if (!bytes) return std::unexpected(BridgeError{bytes.error()});
  return std::move(*bytes);
}

}  // namespace

std::string describe(const BridgeError& error) {
  if (const auto* call = std::get_if<CoreCallError>(&error)) {
    return "A call of the core failed: " + call->message;
  }
  return "A wire value could not be encoded or decoded: " +
         std::get<wire::WireError>(error).message;
}

// Carries background answers to the GUI thread while the Core lives. The
// detached threads hold it, so it outlives the Core; the Core clears it as it
// goes, under the same lock that a thread holds while it posts, so nothing is
// ever posted to a Core being destroyed. One lock serves every relay: it is
// held only for a pointer test and a post.
class Core::Relay {
 public:
  explicit Relay(Core* core) : core_(core) {}

  void detach() {
    std::lock_guard lock(mutex_);
    core_ = nullptr;
  }

  // Any thread: posts the answer to the Core's thread. Qt drops it there
  // when the Core goes before it is delivered.
  void deliver(std::uint32_t requestId, Answer answer) {
    std::lock_guard lock(mutex_);
    if (core_ == nullptr) return;
    Core* core = core_;
    QMetaObject::invokeMethod(
        core,
        [core, requestId, answer = std::move(answer)]() mutable {
          // Taking the lock before reading anything captured orders this
          // thread after the poster in a way that race detectors see (Qt's
          // own event queue locks are not).
          { std::lock_guard handedOver(mutex_); }
          core->finish(requestId, std::move(answer));
        },
        Qt::QueuedConnection);
  }

 private:
  static inline std::mutex mutex_;
  Core* core_;
};

std::expected<std::unique_ptr<Core>, BridgeError> Core::create(
    std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services) {
  auto first = bridge->currentView();
  if (!first) return std::unexpected(first.error());
  return std::unique_ptr<Core>(new Core(std::move(bridge), std::move(services), std::move(*first)));
}

Core::Core(std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services,
           wire::ViewModel first)
    : bridge_(std::move(bridge)),
      services_(std::move(services)),
      view_(wire::share(std::move(first))),
      relay_(std::make_shared<Relay>(this)) {}

Core::~Core() { relay_->detach(); }

std::expected<void, BridgeError> Core::update(const wire::Event& event) {
  auto requests = bridge_->processEvent(event);
  if (!requests) return std::unexpected(requests.error());
  return process(*requests);
}

void Core::send(const wire::Event& event) {
  if (auto done = update(event); !done) stop(done.error());
}

std::expected<void, BridgeError> Core::process(const wire::RequestList& requests) {
  for (const wire::Request& request : requests) {
    if (auto done = perform(request); !done) return done;
  }
  return {};
}

std::expected<void, BridgeError> Core::perform(const wire::Request& request) {
  const std::uint32_t id = request.id;
  return std::visit(
      [&](const auto& effect) -> std::expected<void, BridgeError> {
        using E = std::remove_cvref_t<decltype(effect)>;
        if constexpr (std::is_same_v<E, wire::Effect::Render>) {
          auto next = bridge_->currentView();
          if (!next) return std::unexpected(next.error());
          store(std::move(*next));
        } else if constexpr (std::is_same_v<E, wire::Effect::Tables>) {
          inBackground(
              id,
              [fetch = bridge_->tablesFetcher(), databaseId = effect.operation.database_id]()
                  -> std::expected<Bytes, BridgeError> { return fetch(databaseId); });
        } else if constexpr (std::is_same_v<E, wire::Effect::Query>) {
          // Encoded here, so the work holds bytes only.
          auto operation = encoded(effect.operation);
          if (!operation) return std::unexpected(operation.error());
          inBackground(id,
                       [run = bridge_->queryRunner(),
                        operation = std::move(*operation)]() -> std::expected<Answer, BridgeError> {
                         auto output = run(operation);
                         if (!output) return std::unexpected(BridgeError{output.error()});
                         return std::move(*output);
                       });
        } else if constexpr (std::is_same_v<E, wire::Effect::Cancel>) {
          inBackground(id,
                       [cancel = bridge_->queryCanceller(), runId = effect.operation.run_id]()
                           -> std::expected<Bytes, BridgeError> { return cancel(runId); });
        } else if constexpr (std::is_same_v<E, wire::Effect::StartUpdater>) {
          const wire::UpdaterStart start =
              services_->startUpdater() ? wire::UpdaterStart::Started : wire::UpdaterStart::Missing;
          auto answer = encoded(start);
          if (!answer) return std::unexpected(answer.error());
          auto next = bridge_->resolve(id, *answer);
          if (!next) return std::unexpected(next.error());
          return process(*next);
        } else if constexpr (std::is_same_v<E, wire::Effect::CheckForUpdates>) {
          services_->checkForUpdates();
        } else {
          static_assert(std::is_same_v<E, wire::Effect::LinkCli>);
          inBackground(id, [services = services_] { return encoded(services->linkCli()); });
        }
        return {};
      },
      request.effect.value);
}

void Core::store(wire::ViewModel next) {
  const bool changed = next != *view_;
  view_ = wire::share(std::move(next));
  if (changed) emit viewChanged();
}

void Core::inBackground(std::uint32_t requestId, Work work) {
  // Posted, so the thread starts only after this turn of the event loop:
  // every request of the list being performed comes first.
  QMetaObject::invokeMethod(
      this,
      [relay = relay_, requestId, work = std::move(work)] {
        try {
          std::thread([relay, requestId, work] {
            auto answer = work();
            if (!answer) stop(answer.error());
            relay->deliver(requestId, std::move(*answer));
          }).detach();
        } catch (const std::system_error& error) {
          qFatal("Could not start a thread for a background request: %s", error.what());
        }
      },
      Qt::QueuedConnection);
}

void Core::finish(std::uint32_t requestId, Answer answer) {
  auto next = bridge_->resolveAnswer(requestId, answer);
  // The core has read the answer: its bytes go before the requests that
  // follow make views of what it brought.
  answer = Answer(Bytes());
  if (!next) stop(next.error());
  if (auto done = process(*next); !done) stop(done.error());
}

}  // namespace tarvex::shell
