// The assets facade: single instance, start-up with and without the update, the re-raised update
// events, the built-in loads, the one/group/multi-bundle/scene loads frame by frame, teardown.
#include <gtest/gtest.h>

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/Scene.h"
#include "support/LoadedBundles.h"
#include "tests/client/AssetsManager/AssetBundles/BundleWorld.h"

namespace {

using AssetsManager::AssetsMgr;
using AssetsManager::AssetBundles::AssetBundleMgr;
using AssetsManager::AssetsUpdate::AssetsUpdateMgr;
using AssetsManager::AssetsUpdate::ECompleteResult;
using AssetsManager::AssetsUpdate::EUpdateResult;
using AssetsManager::AssetsUpdate::EUpdateType;
using engine::AssetKind;
using engine::LogLevel;
using tests::bundles::BundleWorld;

using tests::BundleCount;

// Falls back to "null" for an empty asset or one that is not text, so a failed load shows up as a
// string mismatch instead of a null dereference.
std::string TextOf(const engine::Asset& a) {
  auto t = a.As<engine::TextAsset>();
  return t ? t->text() : "null";
}

// A scene of n empty root objects.
std::string SceneOf(int roots) {
  std::string json = R"({ "name": "Room", "objects": [)";
  // The separator is a comma for every object but the first. With roots = 2 the list reads {
  // "name": "Thing0" }, { "name": "Thing1" }. The std::string around the literal is needed because
  // two C strings cannot be added.
  for (int i = 0; i < roots; ++i) json += (i ? ", " : " ") + std::string(R"({ "name": "Thing)") + std::to_string(i) + "\" }";
  return json + " ] }";
}

// Each test starts with three bundles in the package and a facade that has not been started, so it
// chooses its own Startup. The world is declared first: the constructor body needs it, and it
// outlives the object that holds the facade.
class AssetsMgrTest : public ::testing::Test {
 protected:
  AssetsMgrTest() {
    w.WritePackageBundle("ui/uianimation.ab", {{"open", AssetKind::Text, "open"}, {"close", AssetKind::Text, "close"},
                                               {"fade", AssetKind::Text, "fade"}});
    w.WritePackageBundle("audio/uiaudio.ab", {{"click", AssetKind::Text, "click"}});
    w.WritePackageBundle("scenes/room.ab", {{"Room", AssetKind::Scene, SceneOf(12)}});
    main = engine::SceneObject::Create("Main");
    // A load in Single mode replaces the current scene. Without this mark the facade would go with
    // it, and the scene tests would lose the object that reports to them.
    w.tp.player().DontDestroyOnLoad(*main);
    mgr = main->AddComponent<AssetsMgr>();
  }
  // Each entry is a bundle with the bundles it depends on. Only the room has one, the audio
  // bundle, so loading the room also opens audio, and releasing it must close both.
  BundleWorld w{{{"ui/uianimation.ab", {}}, {"audio/uiaudio.ab", {}}, {"scenes/room.ab", {"audio/uiaudio.ab"}}}, false};
  std::shared_ptr<engine::SceneObject> main;
  AssetsMgr* mgr = nullptr;
};

TEST_F(AssetsMgrTest, TheNewestComponentWinsAndTheEarlierOneIsDestroyed) {
  EXPECT_EQ(AssetsMgr::Instance(), mgr);
  // Adding the second component destroys the first and leaves the raw mgr pointer dangling. This
  // reference turns false instead, so the test can ask about the first one without touching it.
  engine::Ref<AssetsMgr> first(mgr);
  engine::LogCapture cap;
  auto other = engine::SceneObject::Create("Other");
  auto* second = other->AddComponent<AssetsMgr>();
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Don't exist multiple AssetsMgr!"));
  EXPECT_FALSE(first);
  EXPECT_EQ(AssetsMgr::Instance(), second);
  // The survivor alone hears the update's events.
  int heard = 0;
  second->onCompleted.Add([&](ECompleteResult) { ++heard; });
  AssetsUpdateMgr::Instance().onCompleted.Invoke(ECompleteResult::NetworkError);
  EXPECT_EQ(heard, 1);
  // One handler is left, the survivor's. Two would mean that the destroyed component was still
  // subscribed.
  EXPECT_EQ(AssetsUpdateMgr::Instance().onCompleted.size(), 1u);
}

TEST_F(AssetsMgrTest, StartupWithoutUpdateInitialisesTheBundleManagerAtOnce) {
  engine::LogCapture cap;
  EXPECT_FALSE(mgr->IsInitComplete());
  mgr->Startup(false, true, true);
  EXPECT_TRUE(mgr->IsInitComplete());
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("Android"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "开始初始化AssetBundleManager"));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "初始化AssetBundleManager结束,用时："));
  EXPECT_FALSE(AssetBundleMgr::LoadAssetBundleInEditor());  // the editor flags have no effect
  // Neither a second Startup nor a direct UpdateComplete may initialise again. The start message
  // still appears once, and the "Android" bundle keeps a single reference.
  mgr->Startup(false);
  mgr->UpdateComplete();
  EXPECT_EQ(cap.Count(LogLevel::Info, "开始初始化AssetBundleManager"), 1u);
  EXPECT_EQ(BundleCount("Android"), 1);
}

// Startup is never called here: adding the component is enough to subscribe it to the update. The
// events are raised by hand on the update manager and must come out of the facade with their
// arguments unchanged.
TEST_F(AssetsMgrTest, TheUpdatesEventsAreReRaisedAndSuccessFindsTheManagerReady) {
  engine::LogCapture cap;
  auto& link = AssetsUpdateMgr::Instance();
  std::vector<std::string> heard;
  mgr->onCheckUpdateInfo.Add([&](EUpdateType t, bool has, const AssetsMgr::ModuleList* info) {
    // 99 marks a null list, which could otherwise be mistaken for an empty one. The two modules
    // passed below give "info 1 yes 2".
    heard.push_back("info " + std::to_string(static_cast<int>(t)) + (has ? " yes " : " no ") +
                    std::to_string(info ? info->size() : 99));
  });
  mgr->onProcess.Add([&](const std::string& task, EUpdateResult r, float p, float speed, const std::string& msg) {
    heard.push_back("process " + task + " " + std::to_string(static_cast<int>(r)) + " " + engine::Format("{0} {1} ", p, speed) +
                    msg);
  });
  mgr->onCompleted.Add([&](ECompleteResult cr) {
    // Readiness is sampled inside the handler, so it shows the order: on Success the facade
    // initialises the bundle manager first and raises the event afterwards. A failed download is
    // passed on without initialising.
    heard.push_back("completed " + std::to_string(static_cast<int>(cr)) + (mgr->IsInitComplete() ? " ready" : " not ready"));
  });
  AssetsMgr::ModuleList modules(2);
  link.onCheckUpdateInfo.Invoke(EUpdateType::Assets, true, &modules);
  link.onProcess.Invoke("AssetsDownload", EUpdateResult::Processing, 0.25f, 512.0f, "downloading");
  link.onCompleted.Invoke(ECompleteResult::DownloadFailed);
  link.onCompleted.Invoke(ECompleteResult::Success);
  EXPECT_EQ(heard, (std::vector<std::string>{"info 1 yes 2", "process AssetsDownload 1 0.25 512 downloading",
                                             "completed 5 not ready", "completed 0 ready"}));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Task:AssetsDownload, UpdateResult:Processing, Progress:0.25, Msg:downloading"));
}

TEST_F(AssetsMgrTest, TeardownResetsTheUpdateAndLeavesTheBundleManagerAlone) {
  mgr->Startup(false);
  auto& link = AssetsUpdateMgr::Instance();
  const std::string remote = AssetsManager::Utility::Combine(AssetsManager::Utility::GetLocalRootPath(), "version.xml.remote");
  // The leftover file and the changed user action give the reset something to undo. Without them
  // the checks below would pass even if teardown did nothing.
  tests::WriteFile(remote, "<asset/>");
  link.userAction = AssetsManager::AssetsUpdate::EUserAction::Update;
  // Counted before the facade goes, so the check can require that exactly one handler is removed,
  // whatever else listens to progress. From the next line on mgr is dangling.
  const size_t handlers = link.onProcess.size();
  w.tp.player().DestroyImmediate(mgr);
  EXPECT_FALSE(std::filesystem::exists(remote));
  EXPECT_EQ(link.userAction, AssetsManager::AssetsUpdate::EUserAction::Waiting);
  EXPECT_FALSE(link.isStartUpdate());
  EXPECT_EQ(link.onProcess.size(), handlers - 1);
  EXPECT_EQ(link.onCompleted.size(), 0u);
  EXPECT_EQ(AssetsMgr::Instance(), nullptr);
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("Android"));
}

// Names are given without folder or extension, and each loader supplies its own. The image is 8
// wide and 4 high, so a swap of the two sides would be noticed.
TEST_F(AssetsMgrTest, BuiltInLoadsReadTheirResourceFolders) {
  const auto res = w.tp.packageDir() / "Resources";
  tests::WriteFile(res / "UIPrefab/UpdatePanel.json", tests::bundles::TemplateJson("UpdatePanel"));
  tests::WriteFile(res / "Prefab/Game.json", tests::bundles::TemplateJson("Game"));
  tests::WriteFile(res / "UIAnimation/open.anim", R"({"length": 0.4})");
  tests::WriteFile(res / "UIAnimation/broken.anim", R"({"length": "long"})");
  tests::WriteFile(res / "Image/logo.png", tests::bundles::MakePng(8, 4));
  EXPECT_EQ(mgr->LoadUI("UpdatePanel")->root()["name"], "UpdatePanel");
  EXPECT_EQ(mgr->LoadTemplate("Game")->root()["name"], "Game");
  EXPECT_FLOAT_EQ(mgr->LoadUIAnimation("open")->length(), 0.4f);
  EXPECT_EQ(mgr->LoadImage("logo")->width(), 8);
  // Capture starts before the misses because a missing resource must yield null without an error.
  // The broken clip is loaded only after that check, since a file that exists but cannot be parsed
  // does log one.
  engine::LogCapture cap;
  EXPECT_FALSE(mgr->LoadUI("Missing"));
  EXPECT_FALSE(mgr->LoadTemplate("UpdatePanel"));  // only Prefab/
  EXPECT_FALSE(mgr->LoadUIAnimation("missing"));
  EXPECT_FALSE(mgr->LoadImage("missing"));
  EXPECT_FALSE(mgr->LoadUI("../Prefab/Game"));  // names stay inside their folder
  EXPECT_TRUE(cap.texts(LogLevel::Error).empty());
  EXPECT_FALSE(mgr->LoadUIAnimation("broken"));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "The animation clip UIAnimation/broken cannot be read: \"length\" is not a length"));
}

// The last argument decides whether the bundle reference is given back after delivery. Both
// requests take one on the same bundle and only the first returns it, so 2 - 1 = 1 remains. The
// key passed to the callback is the bundle name and the asset name joined by "|".
TEST_F(AssetsMgrTest, OneAssetArrivesThroughTheFacadesFrameAndCanReleaseItsBundle) {
  mgr->Startup(false);
  std::vector<std::string> got;
  mgr->LoadAssetAsync("ui/uianimation.ab", "open", [&](const std::string& key, const engine::Asset& a) {
    got.push_back(key + "=" + TextOf(a));
  }, true);
  mgr->LoadAssetAsync("ui/uianimation.ab", "close", [&](const std::string& key, const engine::Asset& a) {
    got.push_back(key + "=" + TextOf(a));
  }, false);
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<std::string>{"ui/uianimation.ab|open=open", "ui/uianimation.ab|close=close"}));
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), 1);  // the released one is back, the other is held
}

TEST_F(AssetsMgrTest, AMissingCallbackIsLoggedByTheDeliveryAndKeepsTheReference) {
  mgr->Startup(false);
  engine::LogCapture cap;
  mgr->LoadAssetAsync("audio/uiaudio.ab", "click", nullptr, true);
  // With no callback to set a flag, the test watches the bundle manager's own table of pending
  // callbacks and waits until it is empty.
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::state()._onCompleteCallbacks.empty(); }));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "audio/uiaudio.ab,资源加载完成后，对注册的回调调用时出错"));
  // Release was requested, yet the count stays at 1: the failed call ends the delivery before the
  // reference is given back.
  EXPECT_EQ(BundleCount("audio/uiaudio.ab"), 1);
}

TEST_F(AssetsMgrTest, AGroupCompletesOnceAfterItsLastAssetAndGivesBackEveryReference) {
  mgr->Startup(false);
  std::vector<AssetsMgr::AssetMap> results;
  uint64_t firstDelivery = 0;
  // This request goes first to mark the frame in which deliveries begin. It keeps its reference,
  // which is the one still counted at the end.
  mgr->LoadAssetAsync("ui/uianimation.ab", "fade", [&](const std::string&, const engine::Asset&) {
    firstDelivery = w.tp.player().time().frameCount();
  }, false);
  uint64_t groupFrame = 0;
  mgr->LoadAssetsAsync("ui/uianimation.ab", {"open", "close", "missing"}, [&](const AssetsMgr::AssetMap& m) {
    results.push_back(m);
    groupFrame = w.tp.player().time().frameCount();
  }, true);
  // A count of -1 means the bundle is not open. The requests have only been queued, and nothing is
  // loaded until frames run.
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), -1);
  ASSERT_TRUE(w.StepUntil([&] { return !results.empty(); }));
  // These extra frames give a second completion the chance to show itself before the count is
  // checked.
  for (int i = 0; i < 5; ++i) w.Frame();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 3u);
  EXPECT_EQ(TextOf(results[0].at("open")), "open");
  EXPECT_EQ(TextOf(results[0].at("close")), "close");
  // An asset the bundle lacks still gets its key, with a null value. It counts as delivered, so
  // one bad name cannot keep the group from completing.
  EXPECT_FALSE(results[0].at("missing"));
  // With the marker delivered in frame N, the group's three assets follow in N+1, N+2 and N+3, and
  // the group completes with the last of them.
  EXPECT_EQ(groupFrame, firstDelivery + 3);  // four deliveries, one per frame
  // Three requests took three references; the group gave all three back.
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), 1);
}

// The result is keyed by bundle and then by asset. One callback covers both bundles, and since
// release was requested each of them ends closed, at -1.
TEST_F(AssetsMgrTest, GroupsFromSeveralBundlesCompleteTogether) {
  mgr->Startup(false);
  std::vector<AssetsMgr::MultiAssetMap> results;
  mgr->LoadAssetsInMultiABAsync({{"ui/uianimation.ab", {"open", "close"}}, {"audio/uiaudio.ab", {"click"}}},
                                [&](const AssetsMgr::MultiAssetMap& m) { results.push_back(m); }, true);
  ASSERT_TRUE(w.StepUntil([&] { return !results.empty(); }));
  for (int i = 0; i < 3; ++i) w.Frame();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(TextOf(results[0].at("audio/uiaudio.ab").at("click")), "click");
  EXPECT_EQ(TextOf(results[0].at("ui/uianimation.ab").at("close")), "close");
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), -1);
  EXPECT_EQ(BundleCount("audio/uiaudio.ab"), -1);
}

TEST_F(AssetsMgrTest, SceneProgressIsTheMeanOfTheBundleHalfAndTheSceneHalf) {
  mgr->Startup(false);
  engine::LogCapture cap;
  std::vector<float> progress;
  std::vector<bool> inSceneHalf;
  bool done = false;
  size_t reportsBeforeDone = 0;
  mgr->LoadSceneAsync("scenes/room.ab", "Room", engine::LoadSceneMode::Single, [&] {
    done = true;
    reportsBeforeDone = progress.size();
    // The scene has twelve roots, Thing0 to Thing11, so finding the last one at completion shows
    // that the whole scene is in place.
    EXPECT_NE(w.tp.player().activeScene().FindRoot("Thing11"), nullptr);
  }, true, [&](float p) {
    progress.push_back(p);
    // Recorded together with the progress value, so both vectors share an index and each report
    // can be judged by the bundle's state at that moment.
    inSceneHalf.push_back(!AssetBundleMgr::IsLoadingAssetBundle("scenes/room.ab"));
  });
  ASSERT_TRUE(w.StepUntil([&] { return done; }, 600));
  ASSERT_GE(progress.size(), 3u);
  // No report may follow the completion callback, not even within the same frame.
  EXPECT_EQ(reportsBeforeDone, progress.size());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (size_t i = 0; i < progress.size(); ++i) {
    // Both bounds include 0.5, since that value can be reported on either side of the change. A
    // finished bundle with the scene half loaded gives (1 + 0.5) / 2 = 0.75.
    if (inSceneHalf[i])
      EXPECT_GE(progress[i], 0.5f);  // the bundle half is complete
    else
      EXPECT_LE(progress[i], 0.5f);  // the scene half has not begun
  }
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  // Some report lies strictly inside the scene half: the scene was loading over frames.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.5f && p < 1.0f; }));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "loading scene, progress: "));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "===___加载场景进度：totalProgress:2, curABLoadProgress:1, curSceneLoadProgress:1"));
  // Released after completion: the bundle and its dependency are closed.
  EXPECT_EQ(BundleCount("scenes/room.ab"), -1);
  EXPECT_EQ(BundleCount("audio/uiaudio.ab"), -1);
  EXPECT_FALSE(main->destroyed());  // the facade's object persists across the replacement
}

TEST_F(AssetsMgrTest, ASceneOfAnOpenBundleReportsOnlyTheSceneHalf) {
  mgr->Startup(false);
  // The bundle is opened beforehand and its reference kept, so the scene load finds nothing left
  // to load in the bundle half.
  AssetBundleMgr::LoadAssetBundle("scenes/room.ab", false);
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("scenes/room.ab"); }));
  std::vector<float> progress;
  bool done = false;
  mgr->LoadSceneAsync("scenes/room.ab", "Room", engine::LoadSceneMode::Additive, [&] { done = true; }, false,
                      [&](float p) { progress.push_back(p); });
  ASSERT_TRUE(w.StepUntil([&] { return done; }, 600));
  ASSERT_FALSE(progress.empty());
  // The bundle half counts as 0 here, so even a finished scene gives (0 + 1) / 2 = 0.5. A progress
  // bar fed from this must not wait for 1.
  for (float p : progress) EXPECT_LE(p, 0.5f);
  // One reference comes from opening the bundle by hand and one from the scene load, which was
  // told not to release.
  EXPECT_EQ(BundleCount("scenes/room.ab"), 2);
}

// The audio bundle opens but holds no scene. The completion callback runs all the same, so a
// caller cannot take it as proof of success, and the bundle is still released.
TEST_F(AssetsMgrTest, ASceneInNoOpenBundleCompletesAtOnce) {
  mgr->Startup(false);
  engine::LogCapture cap;
  bool done = false;
  mgr->LoadSceneAsync("audio/uiaudio.ab", "Room", engine::LoadSceneMode::Single, [&] { done = true; }, true, nullptr);
  ASSERT_TRUE(w.StepUntil([&] { return done; }));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Scene Room cannot be loaded: no open bundle holds it."));
  EXPECT_EQ(BundleCount("audio/uiaudio.ab"), -1);
}

}  // namespace
