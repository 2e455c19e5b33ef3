// LiveBridge: the application's CoreBridge, over the bindings to
// libtarvex_core.so. It encodes events, decodes view models and request
// lists in the shell's strict mode, and hands out the free functions of the
// core's blocking work, which hold nothing of it.
//
// Threads: the GUI thread only, as Core calls it; the functions it hands out
// run on any thread.
#pragma once

#include <memory>

#include "shell/core.h"
#include "shell/core_ffi.h"

namespace tarvex::shell {

class LiveBridge final : public CoreBridge {
 public:
  explicit LiveBridge(std::shared_ptr<CoreFfi> ffi) : ffi_(std::move(ffi)) {}

  std::expected<wire::ViewModel, BridgeError> currentView() override;
  std::expected<wire::RequestList, BridgeError> processEvent(const wire::Event& event) override;
  std::expected<wire::RequestList, BridgeError> resolve(
      std::uint32_t requestId, std::span<const std::uint8_t> responseBytes) override;
  // A query's output goes back to the core in the frame the core made.
  std::expected<wire::RequestList, BridgeError> resolveAnswer(std::uint32_t requestId,
                                                              const Answer& answer) override;
  TablesFetcher tablesFetcher() override;
  QueryRunner queryRunner() override;
  QueryCanceller queryCanceller() override;

 private:
  std::shared_ptr<CoreFfi> ffi_;
  // The view model last read, read into again: parts whose bytes did not
  // change (a result above all) are kept, not read afresh.
  wire::ViewModel last_;
};

}  // namespace tarvex::shell
