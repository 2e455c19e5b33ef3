// The event/effect framework: a command is an ordered list of effects, each a
// notification or a request whose answer a continuation turns into the next
// event; the request registry numbers every effect a command emits and keeps
// the requests still waiting for their answer.
// Commands are plain values. A registry belongs to one core object and is not
// thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tarvex::app {

// Effects of type `Effect`; answers of type `Answer` (a variant of every
// answer type); events of type `Event`.
template <class Effect, class Answer, class Event>
class Command {
 public:
  // Turns a request's answer into the event fed back into the update.
  using Continuation = std::function<Event(Answer)>;
  // One effect; a notification has no continuation.
  struct Step {
    Effect effect;
    Continuation then;
  };

  // Emits nothing.
  static Command none() { return Command(); }
  // An effect that is never answered.
  static Command notify(Effect effect) {
    Command command;
    command.steps_.push_back(Step{std::move(effect), nullptr});
    return command;
  }
  // The notification of the effect type's default value, built in place.
  static Command notify_default() {
    Command command;
    command.steps_.emplace_back();
    return command;
  }
  // An effect whose answer becomes `then(answer)`.
  static Command request(Effect effect, Continuation then) {
    Command command;
    command.steps_.push_back(Step{std::move(effect), std::move(then)});
    return command;
  }
  // The same with the answer's own type: `then` takes the alternative T of
  // Answer, which is what this request is answered with.
  // The step is built here, not through request(): g++ 12 takes the other
  // cases' fields of an effect moved through one more by-value parameter for
  // uninitialised.
  template <class T, class F>
  static Command request_for(Effect effect, F then) {
    Command command;
    command.steps_.push_back(
        Step{std::move(effect), [then = std::move(then)](Answer answer) mutable -> Event {
               return then(std::get<T>(std::move(answer)));
             }});
    return command;
  }

  // This command's effects, then the other's.
  Command join(Command other) && {
    steps_.reserve(steps_.size() + other.steps_.size());
    for (Step& step : other.steps_) steps_.push_back(std::move(step));
    return std::move(*this);
  }
  friend Command join(Command first, Command second) {
    return std::move(first).join(std::move(second));
  }

  bool empty() const { return steps_.empty(); }
  const std::vector<Step>& steps() const { return steps_; }
  std::vector<Step> take_steps() && { return std::move(steps_); }

 private:
  std::vector<Step> steps_;
};

// Request ids of one core object and the requests waiting for an answer.
template <class Effect, class Answer, class Event>
class RequestRegistry {
 public:
  using CommandType = Command<Effect, Answer, Event>;
  using Continuation = typename CommandType::Continuation;

  // An effect as it is handed to the shell.
  struct Issued {
    std::uint32_t id;
    Effect effect;
  };
  // A request still waiting: a copy of what was asked, and what to do with
  // its answer.
  struct Waiting {
    Effect effect;
    Continuation then;
  };

  // Numbers every effect of the command in order, notifications included, and
  // keeps the requests until they are answered.
  std::vector<Issued> issue(CommandType command) {
    std::vector<typename CommandType::Step> steps = std::move(command).take_steps();
    std::vector<Issued> issued;
    issued.reserve(steps.size());
    for (auto& step : steps) {
      const std::uint32_t id = next_id();
      if (step.then) waiting_.emplace(id, Waiting{step.effect, std::move(step.then)});
      issued.push_back(Issued{id, std::move(step.effect)});
    }
    return issued;
  }

  // Takes the waiting request out, so that it is answered at most once; none
  // when no request with this id waits.
  std::optional<Waiting> take(std::uint32_t id) {
    auto found = waiting_.find(id);
    if (found == waiting_.end()) return std::nullopt;
    Waiting request = std::move(found->second);
    waiting_.erase(found);
    return request;
  }

  std::size_t waiting() const { return waiting_.size(); }
  // Moves the counter, so that tests reach the wrap-around without 2^32
  // requests.
  void set_counter(std::uint32_t next) { next_ = next; }

 private:
  // The counter's value, skipping ids still waiting; wraps from 2^32 - 1 to 0.
  std::uint32_t next_id() {
    std::uint32_t id = next_++;
    while (waiting_.contains(id)) id = next_++;
    return id;
  }

  std::uint32_t next_ = 0;
  std::unordered_map<std::uint32_t, Waiting> waiting_;
};

}  // namespace tarvex::app
