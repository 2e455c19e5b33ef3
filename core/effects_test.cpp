// The application's commands over the wire types: a started run numbered by
// the registry, its answer decoded from bridge bytes as the effect's answer
// type and turned into the event the continuation makes; bytes that do not
// decode give the decoder's text.
#include "core/effects.h"

#include <gtest/gtest.h>

#include "core/model.h"
#include "core/runs.h"
#include "core/test_support.h"
#include "wire/codec.h"

namespace tarvex::app {
namespace {

class EffectsTest : public test::CoreTest {};

TEST_F(EffectsTest, AnswerBytesBecomeTheContinuationsEvent) {
  Model model;
  show_query(model, "db");
  CoreRequests registry;
  const auto issued = registry.issue(join(start_run(model, "SELECT 1", true), load_tables("db")));
  ASSERT_EQ(issued.size(), 3u);
  EXPECT_EQ(issued[0].id, 0u);
  EXPECT_TRUE(issued[0].effect.is<wire::Effect::Render>());
  EXPECT_EQ(registry.waiting(), 2u);
  const std::uint64_t run_id = issued[1].effect.get_if<wire::Effect::Query>()->operation.run_id;
  RunRegistry::instance().remove(run_id);

  const wire::QueryOutput output = wire::QueryOutput::Ran{wire::QueryTable{{"a"}, {}}};
  auto waiting = registry.take(1);
  ASSERT_TRUE(waiting.has_value());
  auto answer = decode_answer(waiting->effect, wire::encode(output));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(waiting->then(std::move(*answer)),
            wire::Event(wire::Event::QueryRan{wire::QueryAnswer{run_id, true, output}}));

  // A Tables request reads a TablesOutput; trailing bytes are ignored.
  waiting = registry.take(2);
  ASSERT_TRUE(waiting.has_value());
  const wire::TablesOutput tables = wire::TablesOutput::Failed{"gone"};
  wire::Bytes bytes = wire::encode(tables);
  bytes.push_back(0xFF);
  answer = decode_answer(waiting->effect, bytes);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(waiting->then(std::move(*answer)),
            wire::Event(wire::Event::TablesLoaded{"db", tables}));
}

TEST_F(EffectsTest, NotificationsAreNumberedButNeverWait) {
  CoreRequests registry;
  const auto issued = registry.issue(join(render(), notify(wire::Effect::CheckForUpdates{})));
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(issued[0].effect, wire::Effect(wire::Effect::Render{}));
  EXPECT_EQ(issued[1].effect, wire::Effect(wire::Effect::CheckForUpdates{}));
  EXPECT_EQ(issued[1].id, 1u);
  EXPECT_EQ(registry.waiting(), 0u);
}

TEST_F(EffectsTest, EachEffectReadsItsOwnAnswerType) {
  struct Case {
    wire::Effect effect;
    wire::Bytes bytes;
    Answer expected;
  };
  const Case cases[] = {
      {wire::Effect::Cancel{{1}}, wire::encode(wire::CancelOutput(wire::CancelOutput::Cancelled{})),
       wire::CancelOutput::Cancelled{}},
      {wire::Effect::StartUpdater{}, {1, 0, 0, 0}, wire::UpdaterStart::Missing},
      {wire::Effect::LinkCli{}, {3, 0, 0, 0}, wire::CliLink::Declined{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect.index());
    auto answer = decode_answer(c.effect, c.bytes);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
  }
}

TEST_F(EffectsTest, BytesThatDoNotDecodeGiveTheDecodersText) {
  // A CliLink variant index of 5 is out of range; an empty answer ends early.
  auto bad = decode_answer(wire::Effect::LinkCli{}, wire::Bytes{5, 0, 0, 0});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid value: integer `5`, expected variant index 0 <= i < 5");
  auto empty = decode_answer(wire::Effect::Query{}, wire::Bytes{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().starts_with("io error: ")) << empty.error();
}

}  // namespace
}  // namespace tarvex::app
