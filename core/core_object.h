// The core object behind the C interface: the model of an application type
// with its update and view, the command runtime that drives what the update
// returns, the registry of requests waiting for the shell's answer, and the
// crash-reporting guard; and the handle record the C interface hands out.
//
// Thread-safety: the object guards itself (the model behind a read-write
// lock, the runtime and the registry each behind a mutex), though the shell
// calls it from one thread at a time. No lock is held between calls.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/effects.h"
#include "core/model.h"
#include "telemetry/telemetry.h"
#include "wire/codec.h"
#include "wire/view_model.h"

namespace tarvex::app {

// An application type: `update` reacts to one event by changing the model and
// returning the effects it asks for, `view` builds the view model.
template <class App>
concept Application = requires(wire::Event event, Model& model, const Model& shown) {
  { App::update(std::move(event), model) } -> std::same_as<CoreCommand>;
  { App::view(shown) } -> std::same_as<wire::ViewModel>;
};

// The core object of an application type: every event's command is driven
// within the call that made it, its effects numbered by the registry.
template <Application App>
class BasicCoreFfi {
 public:
  // A fresh model, an empty runtime and registry (next id 0); crash reporting
  // started for the component "app".
  BasicCoreFfi() : telemetry_(telemetry::init("app", "0.1.0")) {}

  // Handles the encoded event; the requests that followed, numbered. Fails
  // with "could not deserialize event: " and the decoder's text, the model
  // untouched.
  std::expected<wire::RequestList, std::string> update(std::span<const std::uint8_t> bytes) {
    auto event = wire::decode<wire::Event>(bytes, wire::Mode::core());
    if (!event) return std::unexpected("could not deserialize event: " + event.error().message);
    return handle(std::move(*event));
  }

  // Answers the waiting request `id` with the encoded answer; the requests
  // that followed. The request is taken out before its answer is read, so it
  // is answered at most once.
  std::expected<wire::RequestList, std::string> resolve(std::uint32_t id,
                                                        std::span<const std::uint8_t> bytes) {
    std::optional<CoreRequests::Waiting> waiting;
    {
      std::lock_guard lock(registry_lock_);
      waiting = registry_.take(id);
    }
    if (!waiting) {
      return std::unexpected("could not process response: Request with id " + std::to_string(id) +
                             " not found.");
    }
    auto answer = decode_answer(waiting->effect, bytes);
    if (!answer) {
      return std::unexpected("could not deserialize provided effect output: " + answer.error());
    }
    return handle(waiting->then(std::move(*answer)));
  }

  wire::ViewModel view() const {
    std::shared_lock lock(model_lock_);
    return App::view(model_);
  }

  // Moves the registry's counter, so that tests reach the wrap-around without
  // 2^32 requests.
  void set_next_request_id(std::uint32_t next) {
    std::lock_guard lock(registry_lock_);
    registry_.set_counter(next);
  }

 private:
  // Runs the update with the event and drives its command: every effect is
  // numbered in the order emitted, those expecting an answer are kept. The
  // shell performs every request, so a command goes as far as it can within
  // this call; an answer arrives only through `resolve`.
  wire::RequestList handle(wire::Event event) {
    std::lock_guard runtime(runtime_lock_);
    CoreCommand command = [&] {
      std::unique_lock lock(model_lock_);
      return App::update(std::move(event), model_);
    }();
    std::vector<CoreRequests::Issued> issued;
    {
      std::lock_guard lock(registry_lock_);
      issued = registry_.issue(std::move(command));
    }
    wire::RequestList requests;
    requests.reserve(issued.size());
    for (auto& request : issued) requests.push_back({request.id, std::move(request.effect)});
    return requests;
  }

  // First, so that reporting covers the whole life of the rest and ends
  // after the model, the runtime and the waiting requests are gone.
  telemetry::Telemetry telemetry_;
  mutable std::shared_mutex model_lock_;
  Model model_;
  std::mutex runtime_lock_;
  std::mutex registry_lock_;
  CoreRequests registry_;
};

// What a handle names: the core object, a reference count starting at 1 and
// a released flag. The record's address is the handle.
template <class Core>
struct BasicCoreFfiHandle {
  Core core;
  std::atomic<std::size_t> references{1};
  std::atomic<bool> released{false};

  std::uint64_t handle() { return reinterpret_cast<std::uintptr_t>(this); }
  static BasicCoreFfiHandle* from(std::uint64_t handle) {
    return reinterpret_cast<BasicCoreFfiHandle*>(static_cast<std::uintptr_t>(handle));
  }

  // Drops one reference; the last one destroys the object.
  static void release(std::uint64_t handle) {
    if (handle == 0) return;
    BasicCoreFfiHandle* record = from(handle);
    record->released.store(true, std::memory_order_release);
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences; an acquire load of the count
    // orders the destruction after every other release the same way.
    (void)record->references.load(std::memory_order_acquire);
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    delete record;
  }
};

}  // namespace tarvex::app
