/*
 * Checks what adding a Main component sets in motion: it attaches the services to its own object
 * in a fixed order, opens the update panel and moves the object where scene loads don't destroy
 * it. Further tests cover services that are already there, a second start-up object, access before
 * registration, creating the game object from its template, and quitting. Each test creates its
 * TestPlayer before anything else, and the last one reaches the same start-up through the demo
 * package's first scene.
 */
#include <gtest/gtest.h>

#include "AssetsManager/AssetsMgr.h"
#include "Main.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/SceneFile.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "lua/LuaVM.h"
#include "support/TestPlayer.h"
#include "timer/Timer.h"
#include "ui/UIAudioMgr.h"
#include "ui/UIMgr.h"

namespace {

// Returns the type names in the order in which the object holds its components, so a test can
// compare the order of attachment and not only presence.
std::vector<std::string> ComponentNames(const engine::SceneObject& go) {
  std::vector<std::string> names;
  for (const auto& c : go.components()) names.emplace_back(c->typeName());
  return names;
}

TEST(StartupTest, MainAttachesTheServicesInOrderAndOpensTheUpdatePanel) {
  tests::TestPlayer tp;
  auto go = engine::SceneObject::Create("Main");
  Main* main = go->AddComponent<Main>();
  EXPECT_EQ(Main::Instance(), main);
  // The UI audio manager's music source lives on the same object, added as the manager is created.
  EXPECT_EQ(ComponentNames(*go), (std::vector<std::string>{"Transform", "Main", "UIAudioMgr", "AudioSource", "Timer",
                                                           "LuaVM", "AssetsMgr", "UIMgr"}));
  EXPECT_EQ(go->scene(), &tp.player().persistentScene()) << "survives scene loads";
  EXPECT_EQ(Timer::Instance(), go->GetComponent<Timer>());

  UIMgr* ui = go->GetComponent<UIMgr>();
  // The order of the list is checked too: the Normal panel comes first and the Popup second, both
  // present before any frame has run.
  ASSERT_EQ(ui->uiCacheList().size(), 2u);
  const UICfg& update = *ui->uiCacheList()[0];
  EXPECT_EQ(update.name, "UpdatePanel");
  EXPECT_EQ(update.type, UIType::Normal);
  EXPECT_EQ(update.loadSource, LoadSource::Resources);
  EXPECT_EQ(update.openAni, "");
  EXPECT_EQ(update.closeAni, "");
  EXPECT_TRUE(update.isCacheAsset);
  EXPECT_EQ(update.state, UIState::Closed);
  const UICfg& tips = *ui->uiCacheList()[1];
  EXPECT_EQ(tips.name, "UpdateTipsPanel");
  EXPECT_EQ(tips.type, UIType::Popup);
  EXPECT_TRUE(tips.isCacheAsset);
  EXPECT_EQ(UIMgr::Instance(), ui);
  EXPECT_NE(UIMgr::UIRoot(), nullptr) << "opening the update panel built the UI root";
  EXPECT_TRUE(main->needCheckUpdate);
  EXPECT_FALSE(main->isGuide);
}

TEST(StartupTest, ServicesAlreadyPresentAreNotAddedAgain) {
  tests::TestPlayer tp;
  auto go = engine::SceneObject::Create("Main");
  Timer* timer = go->AddComponent<Timer>();
  go->AddComponent<Main>();
  EXPECT_EQ(go->GetComponents<Timer>().size(), 1u);
  // The count alone would also pass if the Timer had been replaced by a new one; comparing the
  // pointer rules that out.
  EXPECT_EQ(go->GetComponent<Timer>(), timer);
}

TEST(StartupTest, ASecondStartupObjectDoesNotReplaceTheFirst) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  Main* first = engine::SceneObject::Create("Main")->AddComponent<Main>();
  tp.Step();
  engine::Scene& later = tp.player().CreateScene("Later");
  tp.player().SetActiveScene(later);
  // Created with another scene active, while the first Main lives on in the persistent scene.
  auto second = engine::SceneObject::Create("Main");
  second->AddComponent<Main>();
  // The expected text runs the type name straight on after "of", so a change to the message's
  // spacing breaks this match.
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Already exist the singleton ofMain"));
  EXPECT_EQ(Main::Instance(), first);
  EXPECT_NE(second->GetComponent<UIMgr>(), nullptr) << "the start-up still runs on the second object";
  // The start-up gives the second object its own set of services, so Timer reports a duplicate
  // just as Main does.
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Already exist the singleton ofTimer"));
}

TEST(StartupTest, InstanceBeforeRegistrationIsLoggedAndAbsent) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  // With no Main added, the getter logs and returns null; it neither creates an instance nor
  // throws.
  EXPECT_EQ(Main::Instance(), nullptr);
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Must be call function of Singleton.Awake"));
}

TEST(StartupTest, StartGameMainLogicNeedsTheGameTemplate) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  engine::SceneObject::Create("Main")->AddComponent<Main>();
  // This test writes no Game template, so the call has nothing to build from and must report that
  // instead of failing silently.
  Main::StartGameMainLogic();
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "没有找到Main/Game启动对象。"));
}

TEST(StartupTest, StartGameMainLogicCreatesAnActiveGameObjectEachCall) {
  tests::TestPlayer tp;
  // The template is inactive and on layer 3, the opposite of what is expected below. An active
  // object on layer 8 can therefore only result from StartGameMainLogic adjusting the new object.
  tests::WriteFile(tp.packageDir() / "Resources" / "Game.json", R"({"name": "Game", "active": false, "layer": 3})");
  auto go = engine::SceneObject::Create("Main");
  go->setLayer(8);
  go->AddComponent<Main>();
  Main::StartGameMainLogic();
  Main::StartGameMainLogic();
  std::vector<engine::SceneObject*> games;
  // The new objects are direct children of Main's object and keep the name given in the template,
  // which is how they are found here.
  for (const auto& child : go->children())
    if (child->name() == "Game") games.push_back(child.get());
  ASSERT_EQ(games.size(), 2u);
  EXPECT_TRUE(games[0]->activeInHierarchy());
  EXPECT_EQ(games[0]->layer(), 8) << "on the parent's layer";
}

TEST(StartupTest, QuitAsksTheApplicationToEnd) {
  tests::TestPlayer tp;
  // Quit is static and works without a Main. Only the request flag is checked, so no frame has to
  // run.
  Main::Quit();
  EXPECT_TRUE(tp.player().application().quitRequested());
}

TEST(StartupTest, TheDemoPackageStartsTheStartupObject) {
  tests::TestPlayer tp(tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}});
  auto text = tp.player().resources().LoadText("Scenes/Start");
  ASSERT_TRUE(text) << "the demo package holds its first scene";
  // No object is created by hand in this test, so a Main instance afterwards proves that the scene
  // itself carries the component.
  ASSERT_TRUE(engine::SceneFile::Load(tp.player(), "Scenes/Start", *text, false));
  ASSERT_NE(Main::Instance(), nullptr);
  tp.StepFrames(3);
  EXPECT_EQ(UIMgr::Instance(), Main::Instance()->GetComponent<UIMgr>());
  EXPECT_NE(UIMgr::UIRoot(), nullptr) << "opening the update panel built the UI root";
}

}  // namespace
