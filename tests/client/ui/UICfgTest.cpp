// Registry entries: which loads reach the loaders (built-in answers at once, bundles a frame
// later), the cached template, unloading, and the transition states.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "AssetsManager/AssetsMgr.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"
#include "ui/UICfg.h"

namespace {

using engine::ObjectTemplate;
using Template = std::shared_ptr<ObjectTemplate>;

// Tests that load bundles need the demo package and a started asset manager; both are ready before
// each test body runs.
class UICfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs after the members are constructed, so the player already exists when the scene object
    // is created.
    assets = engine::SceneObject::Create("Main")->AddComponent<AssetsManager::AssetsMgr>();
    assets->Startup(false);
  }
  std::shared_ptr<UICfg> Entry(const std::string& name, LoadSource ls, bool cached) {
    return std::make_shared<UICfg>(name, UIType::Normal, ls, "", "", cached);
  }
  // Steps frames until `done` or a frame limit.
  bool StepUntil(const std::function<bool()>& done) { return tp.StepUntil(done, 60); }

  tests::TestPlayer tp{tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}}};
  AssetsManager::AssetsMgr* assets = nullptr;
};

TEST_F(UICfgTest, ANonCachedEntryAnswersAtOnceWithNothing) {
  auto cfg = Entry("MainPanel", LoadSource::AssetBundle, false);
  int calls = 0;
  // Starts as a real template, so a null answer can be told apart from no answer.
  Template got = std::make_shared<ObjectTemplate>("sentinel", nlohmann::ordered_json::object());
  cfg->Load([&](Template t) {
    ++calls;
    got = t;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);
  // A few more frames, to show that no second answer arrives late from a loader.
  tp.StepFrames(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cfg->template_, nullptr) << "never touched";
  cfg->Load(nullptr);  // no callback: nothing at all
}

TEST_F(UICfgTest, ACachedBundleEntryLoadsOnceAndReusesItsTemplate) {
  auto cfg = Entry("MainPanel", LoadSource::AssetBundle, true);
  // The optional separates "not answered yet" from "answered with no template", which a bare
  // pointer could not.
  std::optional<Template> first;
  cfg->Load([&](Template t) { first = t; });
  EXPECT_FALSE(first) << "a bundle answers in a later frame";
  ASSERT_TRUE(StepUntil([&] { return first.has_value(); }));
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->root().value("name", ""), "MainPanel");
  EXPECT_EQ(cfg->template_, *first);

  // The cached template is handed over inside Load, so this assertion runs without any step before
  // it.
  std::optional<Template> second;
  cfg->Load([&](Template t) { second = t; });
  ASSERT_TRUE(second) << "answered within the call: no new request";
  EXPECT_EQ(*second, *first);
}

TEST_F(UICfgTest, LoadWithoutACallbackRequestsAgainAndReplacesTheTemplate) {
  auto cfg = Entry("MainPanel", LoadSource::AssetBundle, true);
  auto stale = std::make_shared<ObjectTemplate>("stale", nlohmann::ordered_json::object());
  cfg->template_ = stale;
  // Without a callback the cached template is not reused: a new request goes out, and the old
  // template stays in place until the result replaces it.
  cfg->Load(nullptr);
  EXPECT_EQ(cfg->template_, stale);
  ASSERT_TRUE(StepUntil([&] { return cfg->template_ != stale; }));
  // The wait ends on any change, including a change to null, so the pointer is checked before it
  // is used.
  ASSERT_TRUE(cfg->template_);
  EXPECT_EQ(cfg->template_->root().value("name", ""), "MainPanel");
}

TEST_F(UICfgTest, AFailedLoadLeavesNoTemplateAndStillAnswers) {
  // The two sources may answer at different times, so the wait covers an answer given inside Load
  // as well as one in a later frame. Either way the callback runs with null, and a caller waiting
  // for it is not left hanging.
  for (LoadSource ls : {LoadSource::AssetBundle, LoadSource::Resources}) {
    auto cfg = Entry("NoSuchPanel", ls, true);
    std::optional<Template> got;
    cfg->Load([&](Template t) { got = t; });
    ASSERT_TRUE(StepUntil([&] { return got.has_value(); })) << static_cast<int>(ls);
    EXPECT_EQ(*got, nullptr);
    EXPECT_EQ(cfg->template_, nullptr);
  }
}

// Uses a player of its own, without an asset manager, and writes the template into its package
// before loading. No step is run, so the answer has to come from within Load.
TEST(UICfgBuiltinTest, ABuiltInTemplateArrivesBeforeLoadReturns) {
  tests::TestPlayer tp;
  tests::WriteFile(tp.packageDir() / "Resources" / "UIPrefab" / "Builtin.json", R"({"name": "Builtin"})");
  auto cfg = std::make_shared<UICfg>("Builtin", UIType::Normal, LoadSource::Resources, "", "", true);
  Template got;
  cfg->Load([&](Template t) { got = t; });
  ASSERT_TRUE(got);
  EXPECT_EQ(cfg->template_, got);
}

TEST_F(UICfgTest, UnLoadDropsTheTemplateAndOnlyOnRequestTheInstance) {
  auto cfg = Entry("Panel", LoadSource::Resources, true);
  auto go = engine::SceneObject::Create("Panel");
  // The order of the passes matters, since both share one object: the first must leave it alive,
  // and the second destroys it.
  for (bool clearInstance : {false, true}) {
    cfg->template_ = std::make_shared<ObjectTemplate>("Panel", nlohmann::ordered_json::object());
    cfg->instance = engine::Ref<engine::SceneObject>(go);
    cfg->UnLoad(clearInstance);
    // The step lets the destruction take effect before it is checked. The handle in go keeps the
    // object's memory, so destroyed() can still be asked afterwards.
    tp.Step();
    EXPECT_EQ(cfg->template_, nullptr);
    EXPECT_EQ(static_cast<bool>(cfg->instance), !clearInstance);
    EXPECT_EQ(go->destroyed(), clearInstance);
  }
}

// Works on a plain entry with no player or loader. A new entry starts Closed, and the entry counts
// as operating while it is Opening or Closing but not in the two resting states.
TEST(UICfgStateTest, OnlyTheTransitionsAreOperating) {
  UICfg cfg("Panel", UIType::Popup, LoadSource::Resources, "open", "close", false);
  EXPECT_EQ(cfg.state, UIState::Closed);
  EXPECT_FALSE(cfg.isSpecialUI);
  struct Case {
    UIState state;
    bool operating;
  };
  for (const Case& c : {Case{UIState::Opening, true}, Case{UIState::Opened, false}, Case{UIState::Closing, true},
                        Case{UIState::Closed, false}}) {
    cfg.state = c.state;
    EXPECT_EQ(cfg.IsOperating(), c.operating) << static_cast<int>(c.state);
  }
}

}  // namespace
