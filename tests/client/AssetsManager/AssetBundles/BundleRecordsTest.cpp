// The small pieces of the bundle manager: the scramble, the counted record, a loader's steps
// and progress on its own.
#include <gtest/gtest.h>

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "BuildSettings.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "tests/client/AssetsManager/AssetBundles/BundleWorld.h"

namespace {

using namespace AssetsManager::AssetBundles;
using engine::LogLevel;
namespace tb = tests::bundles;

// An empty input has no first byte and must stay empty. In the longer case only the leading 'P'
// changes and the rest passes through untouched.
TEST(AssetEncryptTest, XorsTheFirstByteWithTheBuildKeyOnly) {
  EXPECT_EQ(AssetEncrypt::pwd, BuildSettings::kBundleKey);
  struct Case {
    std::string in;
    std::string out;
  };
  // The cast to char keeps the expected values in the same type as the string's elements.
  const char k = static_cast<char>(AssetEncrypt::pwd);
  const std::vector<Case> cases = {
      {"", ""},
      {"P", std::string(1, static_cast<char>('P' ^ k))},
      {"PK\x03\x04", std::string(1, static_cast<char>('P' ^ k)) + "K\x03\x04"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.in;
    // Works in place and returns its argument, so the caller's string is changed as well. Decode
    // below therefore starts from the scrambled bytes.
    std::string& same = AssetEncrypt::Encrypt(bytes);
    EXPECT_EQ(&same, &bytes);
    EXPECT_EQ(bytes, c.out);
    EXPECT_EQ(AssetEncrypt::Decode(bytes), c.in);  // the same transformation undoes it
  }
}

// The count goes from 1 at construction to 2 with Retain, then to 1 with the first Release, which
// returns false, and to 0 with the second, which returns true, closes the bundle and raises
// unload.
TEST(LoadedAssetBundleTest, ReleasingTheLastUserClosesTheBundleAndRaisesUnload) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "a.ab";
  tests::WriteFile(file, tb::BundleWorld::TextBundle("a.ab", "a"));
  auto bundle = engine::AssetBundle::LoadFromFile(file.string());
  // Taken out before the bundle closes, to show afterwards that closing does not destroy objects
  // already handed out.
  auto text = bundle->LoadAsset("id");

  LoadedAssetBundle record("a.ab", bundle);
  EXPECT_EQ(record.referencedCount, 1);
  int unloads = 0;
  record.unload.Add([&] { ++unloads; });
  record.Retain();
  EXPECT_FALSE(record.Release());
  EXPECT_FALSE(bundle->isClosed());
  EXPECT_TRUE(record.Release());
  EXPECT_TRUE(bundle->isClosed());
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(text);  // objects already taken out stay alive

  // A record whose load failed has no bundle: releasing it only raises unload.
  engine::LogCapture cap;
  // A record made without a bundle starts at 0 references, not 1. The counter is shared with the
  // first record, so 2 below means one unload from each.
  LoadedAssetBundle failed("b.ab");
  failed.unload.Add([&] { ++unloads; });
  EXPECT_EQ(failed.referencedCount, 0);
  EXPECT_TRUE(failed.Release());
  EXPECT_EQ(unloads, 2);
  EXPECT_TRUE(cap.texts(LogLevel::Error).empty());
}

// Follows one loader through its steps without the manager. The record exists from construction
// with no references, and receives the bundle and its first reference when the build is done.
TEST(AssetBundleLoaderTest, ReadsUnscramblesAndBuildsThenFinishesAFrameAfterOver) {
  tests::TestPlayer tp;
  const auto file = tp.root() / "ui.ab";
  tb::BundleWorld::WriteScrambled(file, tb::BundleWorld::TextBundle("ui.ab", "scrambled"));
  AssetBundleLoader loader("ui.ab", file.string());
  ASSERT_TRUE(loader.LoadedAB);
  EXPECT_EQ(loader.LoadedAB->referencedCount, 0);
  EXPECT_EQ(loader.Name(), "ui.ab");
  EXPECT_EQ(loader._uri, file.string());

  std::vector<ELoaderStep> steps;
  std::vector<float> progress;
  bool finished = false;
  // Progress is sampled before Update and the step after it, so the last progress value belongs to
  // a loader that was already Over. The limit of 20 frames makes a stuck loader fail the test
  // instead of hanging it.
  for (int frame = 0; frame < 20 && !finished; ++frame) {
    tp.Step();
    progress.push_back(loader.GetProcess());
    finished = loader.Update();
    steps.push_back(loader._curStep);
  }
  ASSERT_TRUE(finished);
  // Reading, building (its request done the frame after it started), Over, then finished.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[steps.size() - 1], ELoaderStep::Over);
  // The loader reaches Over in one Update, which still returns false, and returns true in the
  // next. An owner thus sees the finished state for a frame before it is told to drop the loader.
  EXPECT_EQ(steps[steps.size() - 2], ELoaderStep::Over);
  EXPECT_EQ(steps[steps.size() - 3], ELoaderStep::CreateAssetBundle);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.front(), 0.5f);
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(tb::IdOf(loader.LoadedAB->assetBundle), "scrambled");
  EXPECT_EQ(loader.LoadedAB->referencedCount, 1);
  EXPECT_FALSE(loader._www);
  EXPECT_FALSE(loader._createAssetBundleReq);
}

TEST(AssetBundleLoaderTest, RefusedAndFailingLoadsEndWithoutABundle) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  // An empty name is refused in the constructor, before a record is made. LoadedAB is null here,
  // while the failures below keep a record with no bundle in it.
  AssetBundleLoader unnamed("", "/some/path");
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "参数错误：,  /some/path"));
  EXPECT_FALSE(unnamed.LoadedAB);
  EXPECT_TRUE(unnamed.IsOver());
  EXPECT_TRUE(unnamed.Update());

  const std::string missing = (tp.root() / "missing.ab").string();
  // The read fails only once frames run, so the loader starts normally and has to be stepped. Its
  // record survives without a bundle, which is how those waiting on it learn of the failure.
  AssetBundleLoader absent("missing.ab", missing);
  ASSERT_TRUE(absent.LoadedAB);
  bool finished = false;
  for (int i = 0; i < 10 && !finished; ++i) {
    tp.Step();
    finished = absent.Update();
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(absent.LoadedAB->assetBundle);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "加载AB包（missing.ab）失败，请检查文件是否存在！路径：" + missing));

  // Bytes that are no bundle: the file reads, the engine builds nothing.
  const auto junk = tp.root() / "junk.ab";
  // Written without scrambling. The loader still flips the first byte, and the result is no bundle
  // either way.
  tests::WriteFile(junk, "not a bundle at all");
  AssetBundleLoader broken("junk.ab", junk.string());
  finished = false;
  for (int i = 0; i < 10 && !finished; ++i) {
    tp.Step();
    finished = broken.Update();
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(broken.LoadedAB->assetBundle);
  EXPECT_EQ(broken.LoadedAB->referencedCount, 0);
}

TEST(AssetBundleLoaderTest, NamesThatLeaveTheContentFolderAreNeverRead) {
  tests::TestPlayer tp;
  // A real bundle where "../secret.ab" would lead from the folder the name is joined to.
  const auto folder = tp.root() / "content";
  std::filesystem::create_directories(folder);
  tb::BundleWorld::WriteScrambled(tp.root() / "secret.ab", tb::BundleWorld::TextBundle("secret.ab", "secret"));
  // The names climb out directly, are absolute, climb out after going down a folder, use a
  // backslash, or start with "./". Joining the absolute one with operator/ discards the folder, so
  // its path is the absolute path itself.
  for (const std::string name : {"../secret.ab", "/etc/passwd", "ui/../../secret.ab", "a\\b.ab", "./x.ab"}) {
    engine::LogCapture cap;
    AssetBundleLoader loader(name, (folder / name).string());
    EXPECT_TRUE(loader.IsOver()) << name;
    EXPECT_FALSE(loader._www) << name;
    EXPECT_TRUE(cap.Contains(LogLevel::Error, "Bundle name " + name + " is not a relative path inside the content folder."))
        << name;
    tp.Step();
    EXPECT_TRUE(loader.Update());
    // Unlike the loader with an empty name, these have a record, so it can be dereferenced here.
    // What is missing is the bundle.
    EXPECT_FALSE(loader.LoadedAB->assetBundle) << name;
  }
}

}  // namespace
