/*
 * Connects the shell to the core through ffi_. Events are encoded in shell mode and sent, answers
 * to earlier requests go back by their id, and each reply is decoded into the list of requests the
 * core wants next. The current view is decoded into a kept model that may share the core's frame.
 * Three functions wrap fetchTables, runQueryInPlace and cancelQuery in CoreBridge's callback
 * types.
 */
#include "shell/live_bridge.h"

#include <utility>

#include "wire/codec.h"

namespace tarvex::shell {
namespace {

template <class T>
std::expected<T, BridgeError> decoded(const Bytes& bytes) {
  auto value = wire::decode<T>(std::span(bytes), wire::Mode::shell());
  // Decode failures and core-call failures both become a BridgeError, so callers see a single
  // error type.
  if (!value) return std::unexpected(BridgeError{value.error()});
  return std::move(*value);
}

std::expected<wire::RequestList, BridgeError> requests(
    const std::expected<Bytes, CoreCallError>& bytes) {
  if (!bytes) return std::unexpected(BridgeError{bytes.error()});
  auto list = decoded<wire::Requests>(*bytes);
  if (!list) return std::unexpected(list.error());
  // Only the list inside the decoded Requests is handed on.
  return std::move(list->value);
}

}  // namespace

std::expected<wire::ViewModel, BridgeError> LiveBridge::currentView() {
  // A new result keeps its cells in the core's buffer, which then stays
  // until that result is replaced; otherwise the buffer goes at once.
  const std::shared_ptr<const CoreFrame> frame = ffi_->sharedView();
  auto failed = wire::decode_into(last_, frame->payload(), wire::Mode::shell(), frame);
  if (failed) {
    // After a failed decode, no partly filled view is kept.
    last_ = wire::ViewModel();
    return std::unexpected(BridgeError{std::move(*failed)});
  }
  // A copy shares the result table with the one kept.
  return last_;
}

std::expected<wire::RequestList, BridgeError> LiveBridge::processEvent(const wire::Event& event) {
  auto bytes = wire::encode(event, wire::Mode::shell());
  if (!bytes) return std::unexpected(BridgeError{bytes.error()});
  return requests(ffi_->update(*bytes));
}

std::expected<wire::RequestList, BridgeError> LiveBridge::resolve(
    std::uint32_t requestId, std::span<const std::uint8_t> responseBytes) {
  return requests(ffi_->resolve(requestId, responseBytes));
}

std::expected<wire::RequestList, BridgeError> LiveBridge::resolveAnswer(std::uint32_t requestId,
                                                                        const Answer& answer) {
  // An answer that carries a frame goes to the core as that frame; otherwise its plain payload
  // bytes go through resolve.
  if (const CoreFrame* frame = answer.frame()) {
    return requests(ffi_->resolveFramed(requestId, frame->frame()));
  }
  return resolve(requestId, answer.payload());
}

CoreBridge::TablesFetcher LiveBridge::tablesFetcher() {
  return [](const std::string& databaseId) { return fetchTables(databaseId); };
}

CoreBridge::QueryRunner LiveBridge::queryRunner() {
  return [](const Bytes& operation) -> std::expected<Answer, CoreCallError> {
    auto output = runQueryInPlace(operation);
    if (!output) return std::unexpected(output.error());
    return Answer(std::move(*output));
  };
}

CoreBridge::QueryCanceller LiveBridge::queryCanceller() {
  return [](std::uint64_t runId) { return cancelQuery(runId); };
}

}  // namespace tarvex::shell
