#include "core/effects.h"

#include <type_traits>

#include "wire/codec.h"

namespace tarvex::app {
namespace {

static_assert(
    std::is_same_v<std::variant_alternative_t<0, wire::Effect::Value>, wire::Effect::Render>);

template <class Case>
concept Answered = requires {
  typename AnswerOf<Case>::type;
};

}  // namespace

// Render is the first case, so the default effect. Built in place: moving a
// freshly made Effect trips g++ 12's uninitialised-use warning inside
// std::variant.
CoreCommand render() { return CoreCommand::notify_default(); }

std::expected<Answer, std::string> decode_answer(const wire::Effect& effect,
                                                 std::span<const std::uint8_t> bytes) {
  return std::visit(
      [bytes](const auto& request) -> std::expected<Answer, std::string> {
        using Case = std::remove_cvref_t<decltype(request)>;
        if constexpr (Answered<Case>) {
          auto answer = wire::decode<typename AnswerOf<Case>::type>(bytes, wire::Mode::core());
          if (!answer) return std::unexpected(std::move(answer.error().message));
          return Answer(std::move(*answer));
        } else {
          // Notifications are never registered, so nothing can answer one.
          return std::unexpected(std::string("This request expects no answer"));
        }
      },
      effect.value);
}

}  // namespace tarvex::app
