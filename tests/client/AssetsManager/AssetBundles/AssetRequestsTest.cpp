// Asset requests on top of the bundle manager, frame by frame: shared loads, one delivery per
// frame, waiting for dependencies, request keys, failed bundles and the delivery's error paths.
#include <gtest/gtest.h>

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/AssetLoader.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "support/LoadedBundles.h"
#include "tests/client/AssetsManager/AssetBundles/BundleWorld.h"

namespace {

using AssetsManager::AssetBundles::AssetBundleMgr;
using engine::AssetKind;
using engine::LogLevel;
using tests::bundles::BundleWorld;

// Requests go through LoadAssetAsync, which takes references on the bundle and its dependencies
// and queues the callback under the key "bundle|asset". Once the bundle is loaded, a loader in
// _loadingAssets fetches the asset, and waiting callbacks are then answered one per frame. The
// fixture writes the bundles and initialises the manager, and most tests collect answers through
// Record, which notes the key, the asset and the frame number. Comparing frame numbers shows the
// pacing, and comparing assets shows whether a load was shared.
struct Delivery {
  std::string key;
  engine::Asset asset;
  uint64_t frame;
};

// A callback that records what it got and when.
AssetBundleMgr::AssetCompleteCallback Record(BundleWorld& w, std::vector<Delivery>& out) {
  // The world and the vector are captured by reference, so both must stay alive for as long as a
  // delivery can still happen.
  return [&w, &out](const std::string& key, const engine::Asset& asset) {
    out.push_back({key, asset, w.tp.player().time().frameCount()});
  };
}

std::string TextOf(const engine::Asset& a) {
  auto t = a.As<engine::TextAsset>();
  // An empty asset and one that is not a text both give "null".
  return t ? t->text() : "null";
}

using tests::BundleCount;

class AssetRequestsTest : public ::testing::Test {
 protected:
  // The member w is constructed before this body runs, so the manifest bundle is already on disk
  // when Initialize opens it.
  AssetRequestsTest() {
    w.WritePackageBundle("ui/uianimation.ab", {{"open", AssetKind::Text, "open clip"}, {"close", AssetKind::Text, "close clip"}});
    w.WritePackageBundle("ui/common.ab");
    w.WritePackageBundle("ui/panel.ab", {{"panel", AssetKind::Text, "panel"}});
    AssetBundleMgr::Initialize();
  }
  BundleWorld w{{"ui/uianimation.ab", {}}, {"ui/common.ab", {}}, {"ui/panel.ab", {"ui/common.ab"}}};
  std::vector<Delivery> got;
};

// Both requests use the same key, so they share one loader and one callback list, while each still
// takes its own bundle reference.
TEST_F(AssetRequestsTest, RequestsForOneAssetShareALoadAndArriveOnConsecutiveFrames) {
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), -1);  // still loading
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].key, "ui/uianimation.ab|open");
  EXPECT_EQ(TextOf(got[0].asset), "open clip");
  EXPECT_EQ(got[1].asset, got[0].asset);  // the same object
  EXPECT_EQ(got[1].frame, got[0].frame + 1);
  EXPECT_EQ(BundleCount("ui/uianimation.ab"), 2);  // one reference per request
  auto& s = AssetBundleMgr::state();
  // The last delivery removes the loader and the callback entry, so nothing remains for this key.
  EXPECT_TRUE(s._loadingAssets.empty());
  EXPECT_TRUE(s._onCompleteCallbacks.empty());
}

TEST_F(AssetRequestsTest, ARequestJoiningAFinishedLoadIsServedWithoutANewOne) {
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  // Stops between the two deliveries, which is the only time when the asset is loaded but its
  // loader is still listed.
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 1; }));
  ASSERT_EQ(AssetBundleMgr::state()._loadingAssets.size(), 1u);  // kept: one callback still waits
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 3; }));
  // The third request lines up behind the second. If the first was answered in frame 20, the
  // others follow in 21 and 22, with no frame spent on a new load.
  EXPECT_EQ(got[2].frame, got[0].frame + 2);
  EXPECT_EQ(got[2].asset, got[0].asset);
  EXPECT_TRUE(AssetBundleMgr::state()._loadingAssets.empty());
}

TEST_F(AssetRequestsTest, AtMostOneDeliveryPerFrameInLoaderOrder) {
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "close", Record(w, got));
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  // An asset name that the bundle does not hold still gets its turn and its answer, with an empty
  // asset.
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "missing", Record(w, got));
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 3; }));
  std::vector<std::string> keys;
  for (const auto& d : got) keys.push_back(d.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ui/uianimation.ab|close", "ui/uianimation.ab|open",
                                            "ui/uianimation.ab|missing"}));
  EXPECT_EQ(got[1].frame, got[0].frame + 1);
  EXPECT_EQ(got[2].frame, got[1].frame + 1);
  EXPECT_FALSE(got[2].asset);  // the bundle has no such asset
}

TEST_F(AssetRequestsTest, AnAssetLoadWaitsForTheBundlesDependencies) {
  AssetBundleMgr::LoadAssetAsync("ui/panel.ab", "panel", Record(w, got));
  auto& s = AssetBundleMgr::state();
  bool commonWasOpenWhenTheLoadStarted = false;
  ASSERT_TRUE(w.StepUntil([&] {
    // Looked at on each check while an asset loader is listed; once the flag is true it stays
    // true.
    if (!s._loadingAssets.empty() && !commonWasOpenWhenTheLoadStarted)
      commonWasOpenWhenTheLoadStarted = s._loadedAssetBundle.count("ui/common.ab") == 1;
    return !got.empty();
  }));
  EXPECT_TRUE(commonWasOpenWhenTheLoadStarted);
  EXPECT_EQ(TextOf(got[0].asset), "panel");
  EXPECT_EQ(BundleCount("ui/panel.ab"), 1);
  // The single request for the panel also took one reference on its dependency.
  EXPECT_EQ(BundleCount("ui/common.ab"), 1);
}

TEST_F(AssetRequestsTest, ANullCallbackOnlyTakesReferences) {
  engine::LogCapture cap;
  AssetBundleMgr::LoadAssetAsync("ui/panel.ab", "panel", nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Loading panel from ui/panel.ab bundle"));
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("ui/panel.ab"); }));
  // Gives an asset loader a few frames to appear after the bundle has opened; without a callback
  // none should.
  for (int i = 0; i < 5; ++i) w.Frame();
  EXPECT_EQ(BundleCount("ui/panel.ab"), 1);
  EXPECT_EQ(BundleCount("ui/common.ab"), 1);
  EXPECT_TRUE(AssetBundleMgr::state()._loadingAssets.empty());
  EXPECT_TRUE(cap.texts(LogLevel::Error).empty());
}

TEST_F(AssetRequestsTest, RequestsOnABundleThatFailedAreAnsweredWithNothing) {
  engine::LogCapture cap;
  // This name is neither in the manifest nor on disk, so its bundle record ends up without a
  // bundle. The two requests are still answered one per frame, as in a successful load.
  AssetBundleMgr::LoadAssetAsync("ui/absent.ab", "panel", Record(w, got));
  AssetBundleMgr::LoadAssetAsync("ui/absent.ab", "panel", Record(w, got));
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 2; }));
  EXPECT_FALSE(got[0].asset);
  EXPECT_FALSE(got[1].asset);
  EXPECT_EQ(got[1].frame, got[0].frame + 1);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "loadedAb.assetBundle is null.ABName:ui/absent.ab, AssetName:panel"));
  w.Frame();
  EXPECT_TRUE(AssetBundleMgr::state()._loadingAssets.empty());
  EXPECT_TRUE(AssetBundleMgr::state()._onCompleteCallbacks.empty());
}

TEST_F(AssetRequestsTest, ACallbackErrorIsLoggedAndTheNextCallbackStillRuns) {
  engine::LogCapture cap;
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open",
                                 [](const std::string&, const engine::Asset&) { throw std::runtime_error("bad ui"); });
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  // The throwing callback records nothing, so one entry means that the request behind it was
  // served. Bundle callbacks behave differently: there an exception skips the rest of the list.
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 1; }));
  EXPECT_TRUE(cap.Contains(LogLevel::Error,
                           "ui/uianimation.ab,资源加载完成后，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:bad ui"));
}

TEST_F(AssetRequestsTest, ACallbackMayRequestAgainAndIsServedInALaterFrame) {
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", [&](const std::string& key, const engine::Asset& a) {
    got.push_back({key, a, w.tp.player().time().frameCount()});
    // Adds to the callback list of the very key that is being delivered. The new entry must
    // neither be lost nor be served in the same frame.
    AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  });
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1].frame, got[0].frame + 1);
  EXPECT_EQ(got[1].asset, got[0].asset);
}

TEST_F(AssetRequestsTest, AKeyThatDoesNotSplitInTwoIsReportedEveryFrameAndNeverServed) {
  engine::LogCapture cap;
  // The key joins both names with "|", so this one reads "ui/a|b.ab|x" and splits into three parts
  // instead of two.
  AssetBundleMgr::AddLoadAssetCallback("ui/a|b.ab", "x", Record(w, got));
  for (int i = 0; i < 3; ++i) w.Frame();
  // The entry stays queued, so each of the three frames reports it once.
  EXPECT_EQ(cap.Count(LogLevel::Error, "key of callback is error."), 3u);
  EXPECT_TRUE(got.empty());
}

TEST_F(AssetRequestsTest, ALoaderWhoseCallbacksWereTakenAwayIsDroppedOnce) {
  engine::LogCapture cap;
  AssetBundleMgr::LoadAssetAsync("ui/uianimation.ab", "open", Record(w, got));
  auto& s = AssetBundleMgr::state();
  // Waits until the bundle is open and the asset loader exists, so that only the callbacks are
  // missing afterwards.
  ASSERT_TRUE(w.StepUntil([&] { return !s._loadingAssets.empty(); }));
  // Empties the list but leaves the entry for the key in place, so the manager finds a loader with
  // nobody to answer.
  AssetBundleMgr::GetLoadAssetCallbacks("ui/uianimation.ab", "open")->clear();
  for (int i = 0; i < 5; ++i) w.Frame();
  // One message over five frames shows that the loader was dropped the first time this was
  // noticed.
  EXPECT_EQ(cap.Count(LogLevel::Error, "None callback."), 1u);
  EXPECT_TRUE(s._loadingAssets.empty());
  EXPECT_EQ(AssetBundleMgr::GetLoadAssetCallbacks("ui/uianimation.ab", "open"), nullptr);
  EXPECT_TRUE(got.empty());
}

TEST(AssetLoaderTest, ConstructionWithoutARecordOrBundleStartsNothing) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  AssetsManager::AssetBundles::AssetLoader none(nullptr, "panel");
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "loadedAb is null.AssetName:panel"));
  // A loader without a record counts as finished from the start, with full progress and an empty
  // asset, so a caller that polls it does not wait forever.
  EXPECT_TRUE(none.IsOver());
  EXPECT_TRUE(none.Update());
  EXPECT_FLOAT_EQ(none.GetProcess(), 1.0f);
  EXPECT_FALSE(none.LoadedAsset);
}

}  // namespace
