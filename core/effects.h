// The application's commands: the framework's Command over the wire's effects,
// answers and events, with the typed requests of each effect (an effect case
// names the answer type its continuation takes).
// Plain values; used on the core's main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "core/command.h"
#include "wire/types.h"

namespace tarvex::app {

// Every type the shell answers a request with, one per answered effect.
using Answer = std::variant<wire::TablesOutput, wire::QueryOutput, wire::CancelOutput,
                            wire::UpdaterStart, wire::CliLink>;

using CoreCommand = Command<wire::Effect, Answer, wire::Event>;
using CoreRequests = RequestRegistry<wire::Effect, Answer, wire::Event>;

// The answer type of each effect that expects one.
template <class Case>
struct AnswerOf;
template <>
struct AnswerOf<wire::Effect::Tables> {
  using type = wire::TablesOutput;
};
template <>
struct AnswerOf<wire::Effect::Query> {
  using type = wire::QueryOutput;
};
template <>
struct AnswerOf<wire::Effect::Cancel> {
  using type = wire::CancelOutput;
};
template <>
struct AnswerOf<wire::Effect::StartUpdater> {
  using type = wire::UpdaterStart;
};
template <>
struct AnswerOf<wire::Effect::LinkCli> {
  using type = wire::CliLink;
};

// The Render notification: re-read the view model.
CoreCommand render();

// A notification that is never answered.
template <class Case>
CoreCommand notify(Case effect) {
  return CoreCommand::notify(wire::Effect(std::move(effect)));
}

// A request whose answer (the effect's answer type) `then` turns into the
// event fed back.
template <class Case, class F>
CoreCommand request(Case effect, F then) {
  return CoreCommand::request_for<typename AnswerOf<Case>::type>(wire::Effect(std::move(effect)),
                                                                 std::move(then));
}

// The answer to a request for `effect`, read from the answer's bytes as the
// effect's answer type (the core's decoding: bytes after the value are
// ignored); the decoder's text when they do not decode.
std::expected<Answer, std::string> decode_answer(const wire::Effect& effect,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace tarvex::app
