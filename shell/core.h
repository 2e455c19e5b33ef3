// `Core`, the shell's one point of contact with the application core: it
// holds the current view model, takes every user action as one event, and
// performs the effect requests the core answers with, in order, handing each
// answer back by its request id. It reaches the core only through a
// `CoreBridge` (LiveBridge in the application, a scripted fake in tests).
//
// Threads: Core, its bridge calls, the updater's start and check run on the
// GUI thread only. The work of background requests (tables, query, cancel,
// command-line link) runs on one detached thread per request; its answer
// comes back to the GUI thread through the event loop.
#pragma once

#include <QObject>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "shell/app_services.h"
#include "shell/core_ffi.h"
#include "wire/mode.h"
#include "wire/shell_values.h"

namespace tarvex::shell {

// What a bridge call fails with: a refused call of the core, or a wire value
// that did not encode or decode. Always a programming error.
using BridgeError = std::variant<CoreCallError, wire::WireError>;

// One English line for a fatal stop.
std::string describe(const BridgeError& error);

// The encoded answer of a background request: its bytes, or the frame the
// core made holding them, which goes back to the core as it is (a large
// query output is not copied on its way).
class Answer {
 public:
  // Implicit: bytes are an answer.
  Answer(Bytes bytes) : bytes_(std::move(bytes)) {}
  explicit Answer(std::shared_ptr<const CoreFrame> frame) : frame_(std::move(frame)) {}

  std::span<const std::uint8_t> payload() const {
    return frame_ ? frame_->payload() : std::span<const std::uint8_t>(bytes_);
  }
  // The core's frame, when the answer is one.
  const CoreFrame* frame() const { return frame_.get(); }

 private:
  Bytes bytes_;
  std::shared_ptr<const CoreFrame> frame_;
};

class CoreBridge {
 public:
  // The functions of the core's blocking work. They hold no state of the
  // bridge and may be called from any thread, several at once.
  using TablesFetcher = std::function<Bytes(const std::string& databaseId)>;
  using QueryRunner = std::function<std::expected<Answer, CoreCallError>(const Bytes& operation)>;
  using QueryCanceller = std::function<Bytes(std::uint64_t runId)>;

  virtual ~CoreBridge() = default;

  // The core's current view model.
  virtual std::expected<wire::ViewModel, BridgeError> currentView() = 0;
  // Hands the event to the core; the requests to perform, in order.
  virtual std::expected<wire::RequestList, BridgeError> processEvent(const wire::Event& event) = 0;
  // Answers request `requestId` with its encoded answer; the requests that
  // follow.
  virtual std::expected<wire::RequestList, BridgeError> resolve(
      std::uint32_t requestId, std::span<const std::uint8_t> responseBytes) = 0;
  // The same with a background request's answer: by default its bytes.
  virtual std::expected<wire::RequestList, BridgeError> resolveAnswer(std::uint32_t requestId,
                                                                      const Answer& answer) {
    return resolve(requestId, answer.payload());
  }
  // Takes a database id; the encoded `TablesOutput`.
  virtual TablesFetcher tablesFetcher() = 0;
  // Takes an encoded `QueryOperation`; the encoded `QueryOutput`.
  virtual QueryRunner queryRunner() = 0;
  // Takes a run id; the encoded `CancelOutput`.
  virtual QueryCanceller queryCanceller() = 0;
};

class Core : public QObject {
  Q_OBJECT

 public:
  // A Core over `bridge`, holding the first view model, read at once; fails
  // with the bridge's error. `services` is shared with the background work
  // of the command-line link, which may outlive the Core.
  static std::expected<std::unique_ptr<Core>, BridgeError> create(
      std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services);
  ~Core() override;
  Q_DISABLE_COPY_MOVE(Core)

  // The view model last read from the core. Replaced (never changed in
  // place) when a render brings a different one; viewChanged() follows.
  const wire::Shared<wire::ViewModel>& view() const { return view_; }

  // Sends the event and performs the requests it produces. A failure leaves
  // the rest of the list unperformed; it is a programming error.
  [[nodiscard]] std::expected<void, BridgeError> update(const wire::Event& event);
  // update, stopping the process with the error's description on failure:
  // what the views call.
  void send(const wire::Event& event);

 signals:
  // The view model changed (emitted only when the new one differs).
  void viewChanged();

 private:
  class Relay;
  // The work of a background request: the encoded answer.
  using Work = std::function<std::expected<Answer, BridgeError>()>;

  Core(std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services,
       wire::ViewModel first);

  std::expected<void, BridgeError> process(const wire::RequestList& requests);
  std::expected<void, BridgeError> perform(const wire::Request& request);
  void store(wire::ViewModel next);
  void inBackground(std::uint32_t requestId, Work work);
  // GUI thread: resolves a background request's answer.
  void finish(std::uint32_t requestId, Answer answer);

  std::unique_ptr<CoreBridge> bridge_;
  std::shared_ptr<AppServices> services_;
  wire::Shared<wire::ViewModel> view_;
  std::shared_ptr<Relay> relay_;
};

}  // namespace tarvex::shell
