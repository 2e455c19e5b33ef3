// The framework with toy effects and events: the order of joined effects, the
// numbering of every effect, waiting requests answered once, ids skipped
// while waiting, and the wrap-around of the counter.
#include "core/command.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tarvex::app {
namespace {

using Effect = std::string;
using Answer = std::variant<int, std::string>;
using Event = std::string;
using Cmd = Command<Effect, Answer, Event>;
using Registry = RequestRegistry<Effect, Answer, Event>;

// Builds a request answered with an int whose continuation returns the event "what=n", so the
// event text shows which request's continuation ran: asks("query") answered with 42 gives
// "query=42".
Cmd asks(const std::string& what) {
  return Cmd::request_for<int>(what, [what](int n) { return what + "=" + std::to_string(n); });
}

// Formats each issued effect as "id:effect", so one vector comparison checks both the numbering
// and the order, as in "0:render".
std::vector<std::string> effects(const std::vector<Registry::Issued>& issued) {
  std::vector<std::string> out;
  out.reserve(issued.size());
  for (const auto& i : issued) out.push_back(std::to_string(i.id) + ":" + i.effect);
  return out;
}

TEST(Command, JoinKeepsTheOrderOfBothOperands) {
  // Joins flatten left before right and none adds nothing, so the three effects draw ids 0, 1 and
  // 2 in that order; only the two asks are kept as waiting.
  Cmd command = join(join(Cmd::notify("render"), Cmd::none()), join(asks("query"), asks("tables")));
  Registry registry;
  EXPECT_EQ(effects(registry.issue(std::move(command))),
            (std::vector<std::string>{"0:render", "1:query", "2:tables"}));
  EXPECT_EQ(registry.waiting(), 2u);
  EXPECT_TRUE(Cmd::none().empty());
}

TEST(RequestRegistry, NumbersNotificationsTooAndAnswersEachRequestOnce) {
  Registry registry;
  auto first = registry.issue(join(Cmd::notify("render"), asks("query")));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(registry.take(0).has_value()) << "a notification never waits";
  // Id 7 was never drawn, so take finds nothing there either.
  EXPECT_FALSE(registry.take(7).has_value());

  auto waiting = registry.take(1);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->effect, "query");
  EXPECT_EQ(waiting->then(Answer{42}), "query=42");
  EXPECT_FALSE(registry.take(1).has_value()) << "answered at most once";
  EXPECT_EQ(registry.waiting(), 0u);

  // The counter goes on from 2 although ids 0 and 1 are no longer held, so a freed id is not drawn
  // again at once.
  EXPECT_EQ(effects(registry.issue(Cmd::notify("render"))), (std::vector<std::string>{"2:render"}));
}

TEST(RequestRegistry, SkipsIdsStillWaitingAndWraps) {
  Registry registry;
  // From 0xFFFFFFFE, three requests draw 0xFFFFFFFE, 0xFFFFFFFF and then 0 as the counter wraps.
  registry.set_counter(0xFFFFFFFEu);
  auto issued = registry.issue(join(asks("a"), join(asks("b"), asks("c"))));
  ASSERT_EQ(issued.size(), 3u);
  EXPECT_EQ(issued[0].id, 0xFFFFFFFEu);
  EXPECT_EQ(issued[1].id, 0xFFFFFFFFu);
  EXPECT_EQ(issued[2].id, 0u);

  // Around again, the still waiting 0xFFFFFFFF and 0 are skipped.
  registry.set_counter(0xFFFFFFFFu);
  // Freeing 0xFFFFFFFE does not bring it back into use here, since the counter already stands past
  // it.
  ASSERT_TRUE(registry.take(0xFFFFFFFEu).has_value());
  auto again = registry.issue(join(Cmd::notify("n"), asks("d")));
  EXPECT_EQ(again[0].id, 1u);
  EXPECT_EQ(again[1].id, 2u);
}

}  // namespace
}  // namespace tarvex::app
