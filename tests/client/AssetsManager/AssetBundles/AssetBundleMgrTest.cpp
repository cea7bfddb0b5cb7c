// The bundle manager frame by frame: initialisation, shared loaders and counts, dependencies and
// their release order, the local copy over the package copy, progress, one completion per frame,
// the callback forms, failed and hostile bundles.
#include <gtest/gtest.h>

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "support/LoadedBundles.h"
#include "tests/client/AssetsManager/AssetBundles/BundleWorld.h"

namespace {

using AssetsManager::AssetBundles::AssetBundleMgr;
using engine::LogLevel;
using tests::bundles::BundleWorld;
using tests::bundles::IdOf;

// Each test builds a BundleWorld, writes bundle files into its package or local folder,
// initialises the manager, makes requests and steps frames until a condition holds. The world's
// driver component runs the manager's update inside every frame, so nothing advances between two
// steps except what a call does at once. The manager's state is static and read through state(),
// so the tests check loaders, records and dependency lists directly, and they rely on that state
// being empty when a new world starts. The "id" text in each written bundle tells which folder it
// came from, and IdOf turns a null bundle into "none".
constexpr const char* kNotInitialised = "Please initialize AssetBundleManifest by calling AssetBundleMgr.Initialize()";

using tests::BundleCount;

// Position of the first log entry with this text, or -1.
int IndexOf(const engine::LogCapture& cap, const std::string& text) {
  const auto entries = cap.entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].text == text) return static_cast<int>(i);
  // A missing entry sorts before every real position, so a caller comparing two positions must
  // first check that the earlier one was found.
  return -1;
}

// The bundle file is on disk and only the Initialize call is left out, so the refusal comes from
// the manager's state. Each of the two request forms logs the error once, which makes the count 2.
TEST(AssetBundleMgrTest, RequestsBeforeInitialisationAreRefused) {
  BundleWorld w({{"a.ab", {}}});
  w.WritePackageBundle("a.ab");
  engine::LogCapture cap;
  bool called = false;
  AssetBundleMgr::LoadAssetBundle("a.ab", false);
  AssetBundleMgr::LoadAssetBundle("a.ab", [&](const std::string&, auto) { called = true; }, nullptr);
  EXPECT_EQ(cap.Count(LogLevel::Error, kNotInitialised), 2u);
  EXPECT_TRUE(AssetBundleMgr::state()._loadingAssetBundle.empty());
  // The callback form still queues its callback; it is never called.
  ASSERT_NE(AssetBundleMgr::GetLoadABCallbacks("a.ab"), nullptr);
  // The callback stays queued through ten updates, which shows that a queued callback without a
  // loader is not run by the update alone.
  for (int i = 0; i < 10; ++i) w.Frame();
  EXPECT_FALSE(called);
}

TEST(AssetBundleMgrTest, InitialiseSetsThePathsAndOpensTheManifestAtOnce) {
  BundleWorld w({{"ui/a.ab", {"ui/b.ab"}}});
  // The world's constructor has written the manifest bundle to disk by now, but nothing has opened
  // it.
  EXPECT_FALSE(AssetBundleMgr::IsLoadedAssetBundle("Android"));
  AssetBundleMgr::Initialize();
  auto& s = AssetBundleMgr::state();
  EXPECT_EQ(s._baseLoadPath, (w.tp.dataDir() / "main" / "Android").string());
  // The package path is stored absolute and normalised, so the expected value goes through the
  // same conversion before the strings are compared.
  EXPECT_EQ(s._noUpdateLoadPath, std::filesystem::absolute(w.PackageFolder()).lexically_normal().string());
  // No frame has run since Initialize, so the manifest bundle must have been opened inside that
  // call, unlike the other bundles, which need frames to load.
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("Android"));
  EXPECT_EQ(BundleCount("Android"), 1);
  EXPECT_EQ(s._assetBundleManifest->GetAllDependencies("ui/a.ab"), (std::vector<std::string>{"ui/b.ab"}));
  // A second initialisation only adds a reference to the manifest bundle.
  AssetBundleMgr::Initialize();
  EXPECT_EQ(BundleCount("Android"), 2);
}

// Covers three ways of having no usable manifest: no file, a bundle that lacks the manifest asset,
// and a file that cannot be opened as a bundle. All of them must leave the manager as if
// Initialize had not been called.
TEST(AssetBundleMgrTest, WithoutAReadableManifestEveryLaterRequestIsRefused) {
  // prepare fills the package folder before Initialize runs. The errors are matched as substrings,
  // because the full messages may go on with more text.
  struct Case {
    const char* what;
    std::function<void(BundleWorld&)> prepare;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"no manifest bundle", [](BundleWorld&) {}, {"loading Android is failed in "}},
      {"manifest bundle without the manifest",
       [](BundleWorld& w) { tests::WriteFile(w.PackageFolder() / "Android", BundleWorld::TextBundle("Android", "x")); },
       {"loading AssetBundleManifestis failed!"}},
      {"scrambled manifest bundle",
       [](BundleWorld& w) {
         // The manifest bundle is read unscrambled, unlike the content bundles. Passing a
         // well-formed one through Encrypt therefore makes it unreadable.
         BundleWorld::WriteScrambled(w.PackageFolder() / "Android",
                                     tests::bundles::MakeManifestBundle("Android", {{"a.ab", {}}}));
       },
       {"loading Android is failed in "}},
  };
  for (const auto& c : cases) {
    // The default constructor writes no manifest, so the only file in the package folder is the
    // one that prepare puts there.
    BundleWorld w;
    c.prepare(w);
    // The capture has to exist before Initialize, since the expected errors are logged during that
    // call.
    engine::LogCapture cap;
    AssetBundleMgr::Initialize();
    for (const auto& e : c.errors) EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, e)) << c.what << ": " << e;
    // This matters most for the second case: its file is a well-formed bundle, yet no record of it
    // may stay behind once the manifest turns out to be missing.
    EXPECT_FALSE(AssetBundleMgr::IsLoadedAssetBundle("Android")) << c.what;
    AssetBundleMgr::LoadAssetBundle("a.ab", false);
    EXPECT_TRUE(cap.Contains(LogLevel::Error, kNotInitialised)) << c.what;
  }
}

// A loader starts at count 0 and each further request adds one. Completion adds the reference of
// the first request, so two requests read 1 while loading and 2 once loaded.
TEST(AssetBundleMgrTest, RequestsWhileLoadingShareOneLoaderAndCountOnceEach) {
  BundleWorld w({{"ui/a.ab", {}}});
  w.WritePackageBundle("ui/a.ab");
  AssetBundleMgr::Initialize();
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", false);
  // One frame in between makes the second request meet a loader that has already been updated, not
  // one that was just created.
  w.Frame();
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", false);
  auto& s = AssetBundleMgr::state();
  ASSERT_EQ(s._loadingAssetBundle.size(), 1u);
  EXPECT_EQ(s._loadingAssetBundle[0]->LoadedAB->referencedCount, 1);  // 0 + the second request
  EXPECT_TRUE(AssetBundleMgr::IsLoadingAssetBundle("ui/a.ab"));
  EXPECT_FALSE(AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"));

  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"); }));
  EXPECT_FALSE(AssetBundleMgr::IsLoadingAssetBundle("ui/a.ab"));
  EXPECT_EQ(BundleCount("ui/a.ab"), 2);
  // Kept by the test so that the bundle can still be inspected after its record is gone.
  auto bundle = AssetBundleMgr::GetLoadedAssetBundle("ui/a.ab")->assetBundle;
  EXPECT_EQ(IdOf(bundle), "package:ui/a.ab");

  engine::LogCapture cap;
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  EXPECT_EQ(BundleCount("ui/a.ab"), 1);
  EXPECT_FALSE(bundle->isClosed());
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  EXPECT_EQ(BundleCount("ui/a.ab"), -1);
  // The test still holds a pointer to the bundle, so it is closed by the last release itself and
  // not by the object being destroyed.
  EXPECT_TRUE(bundle->isClosed());
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "ui/a.ab has been unloaded successfully"));
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");  // nothing left to release
  // The count stays at 1 because the third unload found no record and logged nothing.
  EXPECT_EQ(cap.Count(LogLevel::Info, "ui/a.ab has been unloaded successfully"), 1u);
}

// The manifest holds full dependency lists, so a names c itself although it also reaches it
// through b. Each request takes one reference on the bundle and one on every name in its list.
TEST(AssetBundleMgrTest, ADependencyIsCountedWithItsUserAndReleasedBeforeIt) {
  BundleWorld w({{"ui/a.ab", {"ui/b.ab", "ui/c.ab"}}, {"ui/b.ab", {"ui/c.ab"}}, {"ui/c.ab", {}}});
  for (const char* n : {"ui/a.ab", "ui/b.ab", "ui/c.ab"}) w.WritePackageBundle(n);
  AssetBundleMgr::Initialize();
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", false);
  AssetBundleMgr::LoadAssetBundle("ui/b.ab", false);
  auto& s = AssetBundleMgr::state();
  // One loader per name, in request order; the manifest's lists are not expanded again.
  ASSERT_EQ(s._loadingAssetBundle.size(), 3u);
  EXPECT_EQ(s._loadingAssetBundle[0]->Name(), "ui/a.ab");
  EXPECT_EQ(s._loadingAssetBundle[1]->Name(), "ui/b.ab");
  EXPECT_EQ(s._loadingAssetBundle[2]->Name(), "ui/c.ab");
  // The list is kept per requested bundle, and the release later walks it to find what to give
  // back.
  EXPECT_EQ(s._dependsAssetBundle["ui/a.ab"], (std::vector<std::string>{"ui/b.ab", "ui/c.ab"}));
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::state()._loadingAssetBundle.empty(); }));
  EXPECT_EQ(BundleCount("ui/a.ab"), 1);
  // The request for a gives a, b and c one reference each, and the request for b adds one to b and
  // c. That makes 1, 2 and 2; c gets no third reference for being listed under b as well.
  EXPECT_EQ(BundleCount("ui/b.ab"), 2);
  EXPECT_EQ(BundleCount("ui/c.ab"), 2);
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"));

  engine::LogCapture cap;
  AssetBundleMgr::UnloadAssetBundle("ui/b.ab");  // b and c down to 1, both open
  EXPECT_EQ(BundleCount("ui/b.ab"), 1);
  EXPECT_EQ(BundleCount("ui/c.ab"), 1);
  // All three stand at 1 here, so this single call takes each of them to 0. The dependencies go
  // first, in the order of the list, and the bundle itself goes last.
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  const int b = IndexOf(cap, "ui/b.ab has been unloaded successfully");
  const int c = IndexOf(cap, "ui/c.ab has been unloaded successfully");
  const int a = IndexOf(cap, "ui/a.ab has been unloaded successfully");
  // Checked before the comparisons, since a missing entry gives -1 and would pass the next line
  // unnoticed.
  ASSERT_GE(b, 0);
  EXPECT_LT(b, c);
  EXPECT_LT(c, a);
  // Only the manifest bundle is left; it was opened by Initialize and no unload here touches it.
  EXPECT_TRUE(s._loadedAssetBundle.size() == 1 && s._loadedAssetBundle.count("Android"));
  EXPECT_TRUE(s._dependsAssetBundle.empty());
}

TEST(AssetBundleMgrTest, TheLocalCopyWinsUntilItIsGone) {
  BundleWorld w({{"ui/a.ab", {}}});
  w.WritePackageBundle("ui/a.ab");
  w.WriteLocalBundle("ui/a.ab");
  AssetBundleMgr::Initialize();
  // Every call makes one more request and so takes one more reference, even when the bundle is
  // already open and the wait ends at once.
  const auto load = [&] {
    AssetBundleMgr::LoadAssetBundle("ui/a.ab", false);
    EXPECT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"); }));
    return IdOf(AssetBundleMgr::GetLoadedAssetBundle("ui/a.ab")->assetBundle);
  };
  EXPECT_EQ(load(), "local:ui/a.ab");
  std::filesystem::remove(w.LocalFolder() / "ui/a.ab");
  EXPECT_EQ(load(), "local:ui/a.ab");  // still the open record
  // The two loads so far took two references. Both must be released before the record goes away
  // and the next load has to look for a file again, this time finding only the package copy.
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  EXPECT_EQ(load(), "package:ui/a.ab");
}

// The first half compares each reported value with a mean worked out independently, and the second
// half forces two loaders apart to check one mean by its numbers.
TEST(AssetBundleMgrTest, ProgressIsTheMeanOverTheBundleAndItsLoadingDependencies) {
  BundleWorld w({{"ui/a.ab", {"ui/b.ab"}}, {"ui/b.ab", {}}});
  w.WritePackageBundle("ui/a.ab");
  w.WritePackageBundle("ui/b.ab");
  AssetBundleMgr::Initialize();
  std::vector<float> reported;
  std::vector<float> expected;
  bool done = false;
  AssetBundleMgr::LoadAssetBundle(
      "ui/a.ab", [&](const std::string&, auto) { done = true; },
      [&](float p) {
        reported.push_back(p);
        float sum = 0;
        // The expected mean is computed inside the callback, while the loaders are still at the
        // steps the manager has just averaged. Computing it after the frame could see different
        // steps.
        auto loaders = AssetBundleMgr::GetLoadingAssetBundleIncludeDependencies("ui/a.ab");
        for (auto& l : loaders) sum += l->GetProcess();
        expected.push_back(sum / static_cast<float>(loaders.size()));
        // A dependency counts only while its own loader is in the list. The mean is taken over two
        // loaders while b is loading and over a alone otherwise.
        EXPECT_EQ(loaders.size(), AssetBundleMgr::IsLoadingAssetBundle("ui/b.ab") ? 2u : 1u);
      });
  ASSERT_TRUE(w.StepUntil([&] { return done; }));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported, expected);
  // Progress must not step back, even when the number of loaders in the mean changes.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_FLOAT_EQ(reported.back(), 1.0f);  // the frame in which a completes
  // Its callbacks are gone with the completion.
  EXPECT_EQ(AssetBundleMgr::GetLoadABCallbacks("ui/a.ab"), nullptr);
  EXPECT_EQ(AssetBundleMgr::GetLoadABProgressCallbacks("ui/a.ab"), nullptr);

  // Loaders at different steps: a has read its file (0.5), b is over (1).
  reported.clear();
  expected.clear();
  done = false;
  // The callback for a can arrive while b is still loading, because completions are spread over
  // frames. Waiting for an empty list makes sure that both records exist before the release.
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::state()._loadingAssetBundle.empty(); }));
  // There was one request, so one release removes a and, through its list, b as well. The request
  // below then starts new loaders for both.
  AssetBundleMgr::UnloadAssetBundle("ui/a.ab");
  ASSERT_FALSE(AssetBundleMgr::state()._loadedAssetBundle.count("ui/a.ab"));
  ASSERT_FALSE(AssetBundleMgr::state()._loadedAssetBundle.count("ui/b.ab"));
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", [&](const std::string&, auto) { done = true; },
                                  [&](float p) { reported.push_back(p); });
  // Moves b to its last step before any update has run, so in the first frame only a still has
  // work to do.
  AssetBundleMgr::GetLoadingAssetBundle("ui/b.ab")->SwitchStep(AssetsManager::AssetBundles::ELoaderStep::Over);
  ASSERT_TRUE(w.StepUntil([&] { return done; }));
  ASSERT_GE(reported.size(), 2u);
  // With a at 0.5 and b at 1 the mean is 1.5 / 2 = 0.75.
  EXPECT_FLOAT_EQ(reported[0], (0.5f + 1.0f) / 2);
  EXPECT_FLOAT_EQ(reported.back(), 1.0f);

  // Nothing loading any more: no progress to compute.
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::state()._loadingAssetBundle.empty(); }));
  engine::LogCapture cap;
  // With no loader there is nothing to average, so this case is answered with 0 and an error in
  // the log.
  EXPECT_FLOAT_EQ(AssetBundleMgr::GetProgressOfAB("ui/a.ab"), 0.0f);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "没有获取到AB加载器。ui/a.ab"));
}

TEST(AssetBundleMgrTest, AtMostOneBundleCompletesPerFrameInListOrder) {
  BundleWorld w({{"a.ab", {}}, {"b.ab", {}}, {"c.ab", {}}});
  for (const char* n : {"a.ab", "b.ab", "c.ab"}) w.WritePackageBundle(n);
  AssetBundleMgr::Initialize();
  std::vector<std::pair<std::string, uint64_t>> completed;
  // Requested in an order that is neither alphabetical nor that of the manifest, so a completion
  // order of c, a, b can only come from the loader list.
  for (const char* n : {"c.ab", "a.ab", "b.ab"})
    AssetBundleMgr::LoadAssetBundle(
        n, [&](const std::string& name, auto) { completed.emplace_back(name, w.tp.player().time().frameCount()); },
        nullptr);
  // A reference to the live list, so the condition below sees loaders being removed.
  auto& loaders = AssetBundleMgr::state()._loadingAssetBundle;
  // Step until every loader is ready to finish (Over); all three reach it in the same frame.
  ASSERT_TRUE(w.StepUntil([&] {
    // all_of is also true for an empty list, and a completion ends the wait too. The two asserts
    // after the loop rule out both, so the test goes on only from the moment when all three are
    // over and none has completed.
    return std::all_of(loaders.begin(), loaders.end(), [](auto& l) { return l->IsOver(); }) || !completed.empty();
  }));
  ASSERT_TRUE(completed.empty());
  ASSERT_EQ(loaders.size(), 3u);
  // The next frame is the first that can complete a loader. If the counter stands at 7 now, c is
  // expected in frame 8, a in 9 and b in 10.
  const uint64_t first = w.tp.player().time().frameCount() + 1;
  for (int i = 0; i < 3; ++i) w.Frame();
  ASSERT_EQ(completed.size(), 3u);
  EXPECT_EQ(completed[0], std::make_pair(std::string("c.ab"), first));
  EXPECT_EQ(completed[1], std::make_pair(std::string("a.ab"), first + 1));
  EXPECT_EQ(completed[2], std::make_pair(std::string("b.ab"), first + 2));
}

// The bundle is opened first by a plain request, so the callback form meets a finished record with
// no loader behind it.
TEST(AssetBundleMgrTest, TheCallbackFormForAnOpenBundleAnswersBeforeReturning) {
  BundleWorld w({{"a.ab", {}}});
  w.WritePackageBundle("a.ab");
  AssetBundleMgr::Initialize();
  AssetBundleMgr::LoadAssetBundle("a.ab", false);
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("a.ab"); }));
  std::string got;
  AssetBundleMgr::LoadAssetBundle("a.ab", [&](const std::string& n, auto b) { got = n + "=" + IdOf(b); },
                                  [](float) { FAIL() << "no progress for an open bundle"; });
  // No frame was stepped after the request, so the callback must have run inside the call.
  EXPECT_EQ(got, "a.ab=package:a.ab");
  EXPECT_EQ(AssetBundleMgr::GetLoadABCallbacks("a.ab"), nullptr);
  EXPECT_EQ(AssetBundleMgr::GetLoadABProgressCallbacks("a.ab"), nullptr);
  // The immediate answer still takes a reference: one from the plain request and one from the
  // callback form.
  EXPECT_EQ(BundleCount("a.ab"), 2);
  // Without a completion callback nothing is queued, not even the progress callback.
  AssetBundleMgr::LoadAssetBundle("b.ab", nullptr, [](float) {});
  EXPECT_EQ(AssetBundleMgr::GetLoadABProgressCallbacks("b.ab"), nullptr);
}

TEST(AssetBundleMgrTest, CallbacksOfAnOpenBundleWaitingForADependencyRunWhenItFinishes) {
  BundleWorld w({{"ui/a.ab", {"ui/b.ab"}}, {"ui/b.ab", {}}});
  w.WritePackageBundle("ui/a.ab");
  w.WritePackageBundle("ui/b.ab");
  AssetBundleMgr::Initialize();
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", false);
  // Let a finish while b is kept loading (its loader is held back from the list).
  auto& loaders = AssetBundleMgr::state()._loadingAssetBundle;
  // A request adds its own loader first and its dependencies after it, so b is at index 1. The
  // copy is taken before the erase so that the same loader can be put back later.
  auto b = loaders[1];
  loaders.erase(loaders.begin() + 1);
  // Looks at the record itself, because IsLoadedAssetBundle also requires the dependencies to be
  // loaded and would stay false here.
  ASSERT_TRUE(w.StepUntil([&] { return AssetBundleMgr::state()._loadedAssetBundle.count("ui/a.ab") == 1; }));
  loaders.push_back(b);
  ASSERT_FALSE(AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"));

  std::vector<std::string> calls;
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", [&](const std::string& n, auto bundle) { calls.push_back(n + "=" + IdOf(bundle)); },
                                  nullptr);
  // A record for a exists, but the callback has to wait, since its dependency is not loaded yet.
  EXPECT_TRUE(calls.empty());
  // The wait ends right after the frame in which b leaves the list, so the calls compared next
  // must have been made in that same frame.
  ASSERT_TRUE(w.StepUntil([&] { return !AssetBundleMgr::IsLoadingAssetBundle("ui/b.ab"); }));
  // In the frame b completed.
  EXPECT_EQ(calls, (std::vector<std::string>{"ui/a.ab=package:ui/a.ab"}));
  EXPECT_EQ(AssetBundleMgr::GetLoadABCallbacks("ui/a.ab"), nullptr);
}

TEST(AssetBundleMgrTest, AFailedBundleIsRecordedWithoutABundleAndReleasesCleanly) {
  BundleWorld w({{"ui/missing.ab", {}}, {"ui/broken.ab", {}}});
  // One name has a file that is not a bundle and the other has no file at all, so failing to open
  // and failing to find are both covered.
  tests::WriteFile(w.PackageFolder() / "ui/broken.ab", "truncated bundle");
  AssetBundleMgr::Initialize();
  engine::LogCapture cap;
  std::map<std::string, std::string> got;
  for (const char* n : {"ui/missing.ab", "ui/broken.ab"})
    AssetBundleMgr::LoadAssetBundle(n, [&](const std::string& name, auto b) { got[name] = IdOf(b); }, nullptr);
  ASSERT_TRUE(w.StepUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got["ui/missing.ab"], "none");
  EXPECT_EQ(got["ui/broken.ab"], "none");
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "加载AB包（ui/missing.ab）失败，请检查文件是否存在！路径："));
  for (const char* n : {"ui/missing.ab", "ui/broken.ab"}) {
    // Being loaded means that a record exists, not that the bundle is usable. Whoever takes the
    // record has to check assetBundle for null.
    EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle(n));
    EXPECT_EQ(AssetBundleMgr::GetLoadedAssetBundle(n)->assetBundle, nullptr);
    // Drops the messages of the failed load and of the previous name, so the checks below see this
    // release alone.
    cap.Clear();
    AssetBundleMgr::UnloadAssetBundle(n);  // count 0 -> -1: removed, no error
    EXPECT_FALSE(AssetBundleMgr::IsLoadedAssetBundle(n));
    EXPECT_TRUE(cap.texts(LogLevel::Error).empty());
    EXPECT_TRUE(cap.Contains(LogLevel::Info, std::string(n) + " has been unloaded successfully"));
  }
}

TEST(AssetBundleMgrTest, ALoaderForAnEmptyNameLeavesTheListAndItsWaiterHearsOfIt) {
  BundleWorld w({{"a.ab", {}}});
  AssetBundleMgr::Initialize();
  engine::LogCapture cap;
  std::vector<std::string> calls;
  AssetBundleMgr::SetLocalLoadPath("");
  AssetBundleMgr::state()._noUpdateLoadPath = "";
  AssetBundleMgr::LoadAssetBundle("", [&](const std::string& n, auto b) { calls.push_back("[" + n + "]" + IdOf(b)); },
                                  nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "参数错误：,  "));
  // The error is logged during the request, yet a loader still enters the list; the next update
  // takes it out again.
  ASSERT_EQ(AssetBundleMgr::state()._loadingAssetBundle.size(), 1u);
  w.Frame();
  EXPECT_TRUE(AssetBundleMgr::state()._loadingAssetBundle.empty());
  // Unlike a bundle that failed to load, this one leaves no record and so nothing to release, but
  // its waiter still gets an answer with a null bundle.
  EXPECT_EQ(AssetBundleMgr::state()._loadedAssetBundle.count(""), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"[]none"}));
}

TEST(AssetBundleMgrTest, HostileNamesFromTheManifestOpenNothingOutsideTheContentFolders) {
  // The manifest names a dependency outside the package folder, where a real bundle waits.
  BundleWorld w({{"ui/a.ab", {"../../../secret.ab"}}});
  w.WritePackageBundle("ui/a.ab");
  // The package folder lies three levels below packageDir, at StreamingAssets/main/Android, so the
  // three parent steps lead exactly to this file. It is scrambled like any other bundle and would
  // open if the name were followed.
  BundleWorld::WriteScrambled(w.tp.packageDir() / "secret.ab", BundleWorld::TextBundle("secret.ab", "secret"));
  AssetBundleMgr::Initialize();
  engine::LogCapture cap;
  std::vector<std::string> calls;
  AssetBundleMgr::LoadAssetBundle("ui/a.ab", [&](const std::string& n, auto b) { calls.push_back(n + "=" + IdOf(b)); },
                                  nullptr);
  // An absolute path requested directly, as the counterpart to the relative one that arrives
  // through a dependency list.
  AssetBundleMgr::LoadAssetBundle("/etc/hosts", [&](const std::string& n, auto b) { calls.push_back(n + "=" + IdOf(b)); },
                                  nullptr);
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::state()._loadingAssetBundle.empty(); }));
  EXPECT_TRUE(cap.Contains(LogLevel::Error,
                           "Bundle name ../../../secret.ab is not a relative path inside the content folder."));
  // A refused name gets a record without a bundle, like a failed load. That lets ui/a.ab count as
  // loaded instead of waiting forever for its dependency.
  auto secret = AssetBundleMgr::GetLoadedAssetBundle("../../../secret.ab");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->assetBundle, nullptr);
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("ui/a.ab"));
  // Refused loaders finish at their first step, so "/etc/hosts" is answered first.
  EXPECT_EQ(calls, (std::vector<std::string>{"/etc/hosts=none", "ui/a.ab=package:ui/a.ab"}));
}

TEST(AssetBundleMgrTest, DependencyCyclesInTheManifestDoNotLoopForever) {
  BundleWorld w({{"a.ab", {"b.ab"}}, {"b.ab", {"a.ab"}}});
  w.WritePackageBundle("a.ab");
  w.WritePackageBundle("b.ab");
  AssetBundleMgr::Initialize();
  AssetBundleMgr::LoadAssetBundle("a.ab", false);
  AssetBundleMgr::LoadAssetBundle("b.ab", false);
  // Asked while both are loading, the check has to return even though the two lists point at each
  // other. Following them from list to list would go from a to b and back without end.
  EXPECT_FALSE(AssetBundleMgr::IsLoadedAssetBundle("a.ab"));
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("a.ab"); }));
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("b.ab"));
  // Each request takes one reference on its own bundle and one on the other, so both end at 2.
  EXPECT_EQ(BundleCount("a.ab"), 2);
  EXPECT_EQ(BundleCount("b.ab"), 2);
}

TEST(AssetBundleMgrTest, ACallbackErrorIsLoggedAndSkipsTheRestOfItsList) {
  BundleWorld w({{"a.ab", {}}});
  w.WritePackageBundle("a.ab");
  AssetBundleMgr::Initialize();
  engine::LogCapture cap;
  int later = 0;
  AssetBundleMgr::LoadAssetBundle("a.ab", [](const std::string&, auto) { throw std::runtime_error("boom"); },
                                  [](float) { throw std::runtime_error("tick"); });
  // Joins the same callback list behind the one that throws.
  AssetBundleMgr::LoadAssetBundle("a.ab", [&](const std::string&, auto) { ++later; }, nullptr);
  ASSERT_TRUE(w.StepUntil([] { return AssetBundleMgr::IsLoadedAssetBundle("a.ab"); }));
  w.Frame();
  // The exception ends the pass over the list, so this callback is skipped, and the extra frame
  // shows that it is not tried again later.
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(cap.Contains(LogLevel::Error,
                           "资源加载a.ab后，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:boom"));
  EXPECT_TRUE(cap.Contains(LogLevel::Error,
                           "调用a.ab资源加载中，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:tick"));
  // The list is removed although one of its callbacks threw, so a later load does not run into it.
  EXPECT_EQ(AssetBundleMgr::GetLoadABCallbacks("a.ab"), nullptr);
}

}  // namespace
