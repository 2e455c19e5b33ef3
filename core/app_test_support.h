// Test-only stand-in for the shell: sends events to the core's update, numbers
// and keeps the requests the way the core object does, performs the waiting
// ones as the shell would (the background functions on a thread of their own)
// and hands each answer back in its encoded form. Used on the test's main
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "core/effects.h"
#include "core/model.h"
#include "core/runs.h"
#include "core/screens.h"
#include "core/update.h"
#include "core/view.h"
#include "wire/codec.h"

namespace tarvex::test {

// Effect kinds by their variant index.
enum Kind : std::uint32_t {
  kRender = 0,
  kTables = 1,
  kQuery = 2,
  kCancel = 3,
  kStartUpdater = 4,
  kCheckForUpdates = 5,
  kLinkCli = 6,
};
using Kinds = std::vector<std::uint32_t>;

class Shell {
 public:
  explicit Shell(app::Model& model) : model_(model) {}

  // One event; the kinds of the requests it emitted, in order.
  Kinds send(wire::Event event) { return issue(app::update(model_, std::move(event))); }

  // Performs the oldest waiting request of the kind as the shell does: Tables
  // with read_tables, Query with run_query, Cancel with cancel_query, each on
  // a background thread. What the answer made the core emit.
  Kinds perform(Kind kind) {
    const wire::Request request = oldest(kind);
    app::Answer answer = std::async(std::launch::async, [&request]() -> app::Answer {
                           if (const auto* t = request.effect.get_if<wire::Effect::Tables>()) {
                             return app::read_tables(t->operation.database_id);
                           }
                           if (const auto* q = request.effect.get_if<wire::Effect::Query>()) {
                             return app::run_query(q->operation);
                           }
                           const auto& c = std::get<wire::Effect::Cancel>(request.effect.value);
                           return app::cancel_query(c.operation.run_id);
                         }).get();
    return resolve(request, answer);
  }

  // Answers the oldest waiting request of the kind with `answer`.
  Kinds answer(Kind kind, const app::Answer& answer) { return resolve(oldest(kind), answer); }

  // The operation of the last Query request emitted.
  wire::QueryOperation last_query() const {
    for (const auto& request : std::views::reverse(emitted_)) {
      if (const auto* q = request.effect.get_if<wire::Effect::Query>()) return q->operation;
    }
    ADD_FAILURE() << "no Query request was emitted";
    return {};
  }
  // Every request emitted so far, in order.
  const std::vector<wire::Request>& emitted() const { return emitted_; }
  std::size_t waiting(Kind kind) const {
    std::size_t n = 0;
    for (const wire::Request& r : waiting_) n += r.effect.index() == kind ? 1 : 0;
    return n;
  }

  wire::ViewModel view() const { return app::view(model_); }

 private:
  Kinds issue(app::CoreCommand command) {
    Kinds kinds;
    for (auto& issued : registry_.issue(std::move(command))) {
      kinds.push_back(issued.effect.index());
      wire::Request request{issued.id, std::move(issued.effect)};
      const std::uint32_t kind = request.effect.index();
      if (kind != kRender && kind != kCheckForUpdates) waiting_.push_back(request);
      emitted_.push_back(std::move(request));
    }
    return kinds;
  }

  wire::Request oldest(Kind kind) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->effect.index() != kind) continue;
      wire::Request request = std::move(*it);
      waiting_.erase(it);
      return request;
    }
    ADD_FAILURE() << "no request of kind " << kind << " is waiting";
    return {};
  }

  // As the core object's resolve: the request taken out first, the answer
  // decoded as its type, the event it becomes handled.
  Kinds resolve(const wire::Request& request, const app::Answer& answer) {
    auto waiting = registry_.take(request.id);
    if (!waiting) {
      ADD_FAILURE() << "request " << request.id << " is not waiting";
      return {};
    }
    const wire::Bytes bytes =
        std::visit([](const auto& value) { return wire::encode(value); }, answer);
    auto decoded = app::decode_answer(waiting->effect, bytes);
    if (!decoded) {
      ADD_FAILURE() << decoded.error();
      return {};
    }
    return issue(app::update(model_, waiting->then(std::move(*decoded))));
  }

  app::Model& model_;
  app::CoreRequests registry_;
  std::vector<wire::Request> waiting_;
  std::vector<wire::Request> emitted_;
};

}  // namespace tarvex::test
