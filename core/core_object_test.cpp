// The core object over a small application of the test's own: every emitted
// effect numbered in order (notifications too), waiting ids skipped across
// the wrap-around, an answer fed back as its request's event, and a request
// taken out before its answer is read, so that a bad answer still ends it.
#include "core/core_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/codec.h"

namespace tarvex::app {
namespace {

// Start asks for a render, the updater and the link; OpenDatabase for the
// database's tables; every other event is recorded and renders.
struct Toy {
  static inline std::vector<wire::Event> seen;

  static CoreCommand update(const wire::Event& event, Model& model) {
    seen.push_back(event);
    if (event.is<wire::Event::Start>()) {
      return join(render(),
                  join(request(wire::Effect::StartUpdater{},
                               [](wire::UpdaterStart answer) -> wire::Event {
                                 return wire::Event::UpdaterStarted{answer};
                               }),
                       request(wire::Effect::LinkCli{}, [](wire::CliLink answer) -> wire::Event {
                         return wire::Event::CliLinked{std::move(answer)};
                       })));
    }
    if (const auto* open = event.get_if<wire::Event::OpenDatabase>()) {
      return load_tables(open->database_id);
    }
    model.focus_search += 1;
    return render();
  }
  static wire::ViewModel view(const Model& model) {
    wire::ViewModel view_model;
    view_model.focus_search = model.focus_search;
    return view_model;
  }
};

using ToyCore = BasicCoreFfi<Toy>;

class CoreObject : public ::testing::Test {
 protected:
  void SetUp() override { Toy::seen.clear(); }

  static std::vector<std::uint32_t> ids(const wire::RequestList& requests) {
    std::vector<std::uint32_t> out;
    for (const auto& request : requests) out.push_back(request.id);
    return out;
  }

  std::vector<std::uint32_t> update(const wire::Event& event) {
    auto requests = core.update(wire::encode(event));
    EXPECT_TRUE(requests.has_value()) << requests.error();
    return requests ? ids(*requests) : std::vector<std::uint32_t>{};
  }

  ToyCore core;
};

TEST_F(CoreObject, NumbersEveryEffectAndFeedsAnswersBack) {
  auto first = core.update(wire::encode(wire::Event(wire::Event::Start{})));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(ids(*first), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE((*first)[0].effect.is<wire::Effect::Render>());
  EXPECT_TRUE((*first)[1].effect.is<wire::Effect::StartUpdater>());
  EXPECT_TRUE((*first)[2].effect.is<wire::Effect::LinkCli>());

  // The answer to the link becomes CliLinked, whose render takes the next id.
  auto linked = core.resolve(2, wire::encode(wire::CliLink(wire::CliLink::Linked{})));
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_EQ(ids(*linked), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(Toy::seen.back(), wire::Event(wire::Event::CliLinked{wire::CliLink::Linked{}}));
  EXPECT_EQ(core.view().focus_search, 1u);
}

TEST_F(CoreObject, ResolveFailures) {
  ASSERT_EQ(update(wire::Event::Start{}), (std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_EQ(update(wire::Event::OpenDatabase{"db"}), (std::vector<std::uint32_t>{3}));
  const std::string not_found = "could not process response: Request with id ";
  struct Case {
    std::uint32_t id;
    std::vector<std::uint8_t> answer;
    std::string status;
  };
  const Case cases[] = {
      {0, wire::encode(wire::UpdaterStart::Started), not_found + "0 not found."},  // Render
      {7, wire::encode(wire::UpdaterStart::Started), not_found + "7 not found."},
      // A Tables request answered with bytes that are no TablesOutput: gone.
      {3,
       {9, 0, 0, 0},
       "could not deserialize provided effect output: invalid value: integer `9`, expected "
       "variant index 0 <= i < 2"},
      {3, wire::encode(wire::TablesOutput(wire::TablesOutput::Loaded{})),
       not_found + "3 not found."},
      {1, wire::encode(wire::UpdaterStart::Missing), ""},
      {1, wire::encode(wire::UpdaterStart::Missing), not_found + "1 not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::size_t events = Toy::seen.size();
    auto resolved = core.resolve(c.id, c.answer);
    EXPECT_EQ(resolved ? std::string() : resolved.error(), c.status);
    EXPECT_EQ(Toy::seen.size(), events + (c.status.empty() ? 1 : 0))
        << "only an answer is fed back";
  }
}

TEST_F(CoreObject, EventThatDoesNotDecodeLeavesTheModelAlone) {
  auto failed = core.update(std::vector<std::uint8_t>{20, 0, 0, 0});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "could not deserialize event: invalid value: integer `20`, expected variant index 0 "
            "<= i < 20");
  EXPECT_TRUE(Toy::seen.empty());
  EXPECT_EQ(update(wire::Event::FocusSearch{}), (std::vector<std::uint32_t>{0}))
      << "no id was drawn";
}

TEST_F(CoreObject, IdsSkipWaitingRequestsAcrossTheWrap) {
  core.set_next_request_id(0xFFFFFFFEu);
  ASSERT_EQ(update(wire::Event::Start{}),
            (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 0}));
  // 0xFFFFFFFF and 0 wait for their answers; the counter comes round to them.
  core.set_next_request_id(0xFFFFFFFFu);
  EXPECT_EQ(update(wire::Event::FocusSearch{}), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(update(wire::Event::FocusSearch{}), (std::vector<std::uint32_t>{2}));
}

}  // namespace
}  // namespace tarvex::app
