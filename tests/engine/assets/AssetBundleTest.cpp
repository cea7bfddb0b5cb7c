// Open bundles on a player: synchronous and asynchronous opening (handed over the next frame),
// the assets they hand out, closing with and without dropping what was taken out.
#include <gtest/gtest.h>

#include "engine/app/Log.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "tests/engine/assets/TestBundles.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"

namespace {

using engine::AssetBundle;
using engine::AssetKind;
using engine::LogLevel;
namespace tb = tests::bundles;

// One asset of each kind under a known name, six ordinary ones and one scene. The sound has 2000
// samples at 8000 per second, so it lasts 0.25 s, and the picture is 4 by 5, so swapped width and
// height would show.
std::string EveryKindBundle() {
  return tb::MakeBundle(
      "mixed.ab",
      {{"Panel", AssetKind::Template, tb::TemplateJson("Panel")},
       {"readme", AssetKind::Text, "hello"},
       {"click", AssetKind::AudioClip, tb::MakeWav(2000, 8000)},
       {"open", AssetKind::AnimationClip, R"({"length": 0.3})"},
       {"icon", AssetKind::Texture, tb::MakePng(4, 5)},
       {"AssetBundleManifest", AssetKind::Manifest, R"({"bundles":[{"name":"x.ab","dependencies":["y.ab"]}]})"},
       {"Classroom", AssetKind::Scene, R"({"objects":[]})"}});
}

TEST(AssetBundleTest, HandsOutEveryKindOnceAndTheSameHandleAgain) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "mixed.ab";
  tests::WriteFile(file, EveryKindBundle());
  auto bundle = AssetBundle::LoadFromFile(file.string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "mixed.ab");
  // Names come back in packing order with their original case. The scene is missing here and
  // appears in the separate list of scene paths.
  EXPECT_EQ(bundle->GetAllAssetNames(),
            (std::vector<std::string>{"Panel", "readme", "click", "open", "icon", "AssetBundleManifest"}));
  EXPECT_EQ(bundle->GetAllScenePaths(), (std::vector<std::string>{"Classroom"}));
  // Holding a scene is not enough to count as a scene bundle when ordinary assets are packed
  // beside it.
  EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());

  // Lookup ignores case, but the handle reports the packed spelling. Asking again with the exact
  // name must give an equal handle, so the two spellings share one loaded object.
  auto panel = bundle->LoadAsset("panel");
  ASSERT_TRUE(panel.As<engine::ObjectTemplate>());
  EXPECT_EQ(panel.As<engine::ObjectTemplate>()->root()["name"], "Panel");
  EXPECT_EQ(panel.kind(), AssetKind::Template);
  EXPECT_EQ(panel.name(), "Panel");
  EXPECT_FALSE(panel.As<engine::TextAsset>());  // a handle only yields its own kind
  EXPECT_EQ(bundle->LoadAsset("Panel"), panel);

  EXPECT_EQ(bundle->LoadAsset("readme").As<engine::TextAsset>()->text(), "hello");
  EXPECT_NEAR(bundle->LoadAsset("click").As<engine::AudioClip>()->length(), 0.25f, 1e-4);
  EXPECT_FLOAT_EQ(bundle->LoadAsset("open").As<engine::AnimationClip>()->length(), 0.3f);
  EXPECT_EQ(bundle->LoadAsset("icon").As<engine::Texture2D>()->height(), 5);
  EXPECT_EQ(bundle->LoadAsset("AssetBundleManifest").As<engine::AssetBundleManifest>()->GetAllDependencies("x.ab"),
            (std::vector<std::string>{"y.ab"}));

  EXPECT_FALSE(bundle->LoadAsset("missing"));
  EXPECT_FALSE(bundle->LoadAsset("Classroom"));  // scenes are loaded by the scene loader
  EXPECT_FALSE(bundle->Contains("Classroom"));
  // Contains follows the same case rule as LoadAsset, and like it does not count scenes.
  EXPECT_TRUE(bundle->Contains("README"));
}

TEST(AssetBundleTest, AnAssetWhoseBytesAreNotOfItsKindIsNullWithAnError) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "bad.ab";
  // The archive itself is sound, so opening succeeds. The contents are decoded when an asset is
  // requested, which is where the errors appear. The 5000 open brackets test that nesting is
  // bounded, not followed until the stack runs out.
  tests::WriteFile(file, tb::MakeBundle("bad.ab", {{"Panel", AssetKind::Template, "{ not json"},
                                                   {"deep", AssetKind::Template, std::string(5000, '[')},
                                                   {"click", AssetKind::AudioClip, "not a sound"}}));
  auto bundle = AssetBundle::LoadFromFile(file.string());
  ASSERT_TRUE(bundle);
  engine::LogCapture cap;
  EXPECT_FALSE(bundle->LoadAsset("Panel"));
  EXPECT_FALSE(bundle->LoadAsset("deep"));
  EXPECT_FALSE(bundle->LoadAsset("click"));
  EXPECT_TRUE(cap.Contains(LogLevel::Error,
                           "Asset Panel of bundle bad.ab cannot be read: not a template (a JSON object of bounded depth)"));
  // One error for each refused asset. A repeated or extra report would change the count.
  EXPECT_EQ(cap.texts(LogLevel::Error).size(), 3u);
}

TEST(AssetBundleTest, MissingAndUnreadableFilesOpenAsNoBundle) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  const auto missing = (tp.root() / "missing.ab").string();
  EXPECT_FALSE(AssetBundle::LoadFromFile(missing));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "The bundle file " + missing + " does not exist."));

  const auto garbage = tp.root() / "garbage.ab";
  // The text starts with the signature of a zip entry, so the file gets past a look at its first
  // four bytes and must be refused by the actual opening.
  tests::WriteFile(garbage, "PK\x03\x04 this is not an archive");
  EXPECT_FALSE(AssetBundle::LoadFromFile(garbage.string()));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "The bundle file " + garbage.string() + " cannot be opened: "));
  // A failed open must leave nothing in the global list of open bundles.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST(AssetBundleTest, CreationFromMemoryIsHandedOverInTheNextFrame) {
  tests::TestPlayer tp;
  auto request = AssetBundle::LoadFromMemoryAsync(EveryKindBundle());
  // No frame has run since the request, so it must look unfinished in each respect: not done, no
  // bundle, progress below one and nothing in the global list.
  EXPECT_FALSE(request->isDone());
  EXPECT_FALSE(request->assetBundle());
  EXPECT_LT(request->progress(), 1.0f);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

  tp.Step();
  ASSERT_TRUE(request->isDone());
  ASSERT_TRUE(request->assetBundle());
  EXPECT_FLOAT_EQ(request->progress(), 1.0f);
  EXPECT_EQ(request->assetBundle()->name(), "mixed.ab");
  // The list holds the same shared object that the request hands out, not a second bundle opened
  // from the same bytes.
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<std::shared_ptr<AssetBundle>>{request->assetBundle()}));
  // A finished request must also leave the queue of pending operations, or it would be visited
  // again in later frames.
  EXPECT_EQ(engine::AsyncOperation::Pending(), 0u);
}

TEST(AssetBundleTest, CreationFromBytesThatAreNoBundleEndsWithNone) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  std::string truncated = EveryKindBundle();
  // A zip archive keeps its directory at the end, so cutting off the second half removes what a
  // reader needs to find the entries.
  truncated.resize(truncated.size() / 2);
  auto request = AssetBundle::LoadFromMemoryAsync(truncated);
  auto empty = AssetBundle::LoadFromMemoryAsync("");
  tp.Step();
  // Failure still completes the request, so code waiting on isDone cannot hang. Callers must check
  // the bundle separately.
  EXPECT_TRUE(request->isDone());
  EXPECT_FALSE(request->assetBundle());
  EXPECT_TRUE(empty->isDone());
  EXPECT_FALSE(empty->assetBundle());
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "The bundle cannot be created from memory: Not a zip archive"));
  // No bytes read as an archive without entries, so without an index.
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "The bundle cannot be created from memory: the archive has no index"));
}

TEST(AssetBundleTest, ManyCreationsAtOnceAllArriveInTheNextFrame) {
  tests::TestPlayer tp;
  std::vector<std::shared_ptr<engine::AssetBundleCreateRequest>> requests;
  // Each bundle gets a text of its own length, from 0 bytes for the first to 15000 for the last,
  // so results delivered to the wrong request would be noticed.
  for (int i = 0; i < 16; ++i) {
    requests.push_back(AssetBundle::LoadFromMemoryAsync(
        tb::MakeBundle("b" + std::to_string(i) + ".ab", {{"t", AssetKind::Text, std::string(1000 * i, 'x')}})));
  }
  // A single step has to deliver all sixteen; the hand-over is not limited to one request per
  // frame.
  tp.Step();
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(requests[i]->assetBundle());
    EXPECT_EQ(requests[i]->assetBundle()->LoadAsset("t").As<engine::TextAsset>()->text().size(), 1000u * i);
  }
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 16u);
}

TEST(AssetBundleTest, AsynchronousAssetLoadsAreDoneInTheNextFrame) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "mixed.ab";
  tests::WriteFile(file, EveryKindBundle());
  auto bundle = AssetBundle::LoadFromFile(file.string());
  auto readme = bundle->LoadAssetAsync("readme");
  auto missing = bundle->LoadAssetAsync("missing");
  EXPECT_FALSE(readme->isDone());
  EXPECT_FLOAT_EQ(readme->progress(), 0.0f);
  tp.Step();
  ASSERT_TRUE(readme->isDone());
  // Both ways of loading share the same object, so mixing them does not create duplicates.
  EXPECT_EQ(readme->asset(), bundle->LoadAsset("readme"));
  // An unknown name completes like a successful load and differs only in its null asset.
  EXPECT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->asset());

  // A bundle closed before the load ran yields nothing.
  auto late = bundle->LoadAssetAsync("click");
  // The request is still waiting at this point. It must end in the next frame with no asset,
  // neither staying pending nor reading from the closed bundle.
  bundle->Unload(false);
  tp.Step();
  EXPECT_TRUE(late->isDone());
  EXPECT_FALSE(late->asset());
}

TEST(AssetBundleTest, ClosingKeepsOrDropsTheObjectsTakenOut) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "mixed.ab";
  tests::WriteFile(file, EveryKindBundle());
  // The same file is opened twice, which also shows that closing it the first time leaves it free
  // to be opened again.
  for (bool dropObjects : {false, true}) {
    auto bundle = AssetBundle::LoadFromFile(file.string());
    engine::Asset readme = bundle->LoadAsset("readme");
    // Copied before the close, so the checks below show that dropping reaches each handle to the
    // object and not just the first one.
    engine::Asset copy = readme;
    bundle->Unload(dropObjects);
    EXPECT_TRUE(bundle->isClosed());
    EXPECT_FALSE(bundle->LoadAsset("readme"));
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    // With false the handles outlive their bundle and stay usable. With true they turn null, so
    // code that keeps handles must test them after such a close.
    EXPECT_EQ(static_cast<bool>(readme), !dropObjects);
    EXPECT_EQ(static_cast<bool>(copy), !dropObjects);
    bundle->Unload(true);  // closing twice does nothing
  }
}

}  // namespace
