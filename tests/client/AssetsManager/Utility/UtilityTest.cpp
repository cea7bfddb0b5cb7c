/*
 * Checks how paths, URIs, folder names and file fingerprints are worked out for the asset code.
 * The path rules depend on the current platform, so those tests create a TestPlayer with a
 * platform name first and then compare the static Utility functions with the folders it provides.
 * The file tests work in temporary folders and check what is left on disk, or the size and MD5
 * returned through reference parameters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "support/TestPlayer.h"

namespace {

using AssetsManager::Utility;
using engine::RuntimePlatform;

// Platforms without a bundle folder of their own, here both editors and the Linux player, give an
// empty string and not an error.
TEST(UtilityTest, PlatformFolderNames) {
  const std::vector<std::pair<RuntimePlatform, std::string>> cases = {
      {RuntimePlatform::OSXPlayer, "OSX"},        {RuntimePlatform::WindowsPlayer, "Windows"},
      {RuntimePlatform::IPhonePlayer, "iOS"},     {RuntimePlatform::Android, "Android"},
      {RuntimePlatform::WebGLPlayer, "WebGL"},    {RuntimePlatform::OSXEditor, ""},
      {RuntimePlatform::WindowsEditor, ""},       {RuntimePlatform::LinuxPlayer, ""},
  };
  for (const auto& [platform, name] : cases)
    EXPECT_EQ(Utility::GetPlatformForAssetBundles(platform), name) << engine::RuntimePlatformName(platform);
  tests::TestPlayer tp("iOS");
  EXPECT_EQ(Utility::GetPlatformName(), "iOS");
}

// Per platform: the local root, the file URI prefix and the streaming-assets URI of a script.
TEST(UtilityTest, PathRulesPerPlatform) {
  struct Case {
    std::string platform;
    // True only for iOS, where the local root is the cache folder; the others use the data folder.
    bool rootIsCache;
    std::string uriPrefix;
  };
  const std::vector<Case> cases = {
      {"Android", false, ""}, {"iOS", true, "file://"}, {"OSX", false, "file://"},
      {"Windows", false, "file:///"}, {"WindowsEditor", false, "file:///"}, {"Other", false, "file://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    tests::TestPlayer tp(c.platform);
    const std::string root = (c.rootIsCache ? tp.cacheDir() : tp.dataDir()).string();
    const std::string sa = (tp.packageDir() / "StreamingAssets").string();
    EXPECT_EQ(Utility::GetLocalRootPath(), root);
    EXPECT_EQ(Utility::GetLocalLuaFilePath(), root + "/main/lua");
    EXPECT_EQ(Utility::ConvertPathToWWWURI("/x/y.txt"),
              (c.uriPrefix == "file:///" ? "file:///" : "file://") + std::string("/x/y.txt"));
    if (c.platform == "Android") {
      // On Android the assets path already carries the scheme, so the streaming URI adds no
      // prefix; adding one would double it.
      EXPECT_EQ(Utility::GetAssetsPath(), "file://" + sa);
      EXPECT_EQ(Utility::GetStreamingAssetsURI("main/lua/ui/main.lua"), "file://" + sa + "/main/lua/ui/main.lua");
    } else {
      EXPECT_EQ(Utility::GetAssetsPath(), sa);
      EXPECT_EQ(Utility::GetStreamingAssetsURI("version.xml"), c.uriPrefix + sa + "/version.xml");
    }
  }
}

TEST(UtilityTest, IosAndMacUrisHaveThreeSlashes) {
  for (const char* platform : {"iOS", "OSX"}) {
    tests::TestPlayer tp(platform);
    // The prefix has just two slashes; the third is the first character of the absolute path.
    EXPECT_EQ(Utility::GetStreamingAssetsURI("a.txt").rfind("file:///", 0), 0u) << platform;
  }
}

// An absolute later part replaces what came before it, and a separator is added only where none
// exists. An empty part adds nothing, whereas std::filesystem would turn "a" and "" into "a/".
TEST(UtilityTest, CombineJoinsLikeThePlatform) {
  EXPECT_EQ(Utility::Combine("a", "b"), "a/b");
  EXPECT_EQ(Utility::Combine("a/", "b"), "a/b");
  EXPECT_EQ(Utility::Combine("a", "/abs"), "/abs");
  EXPECT_EQ(Utility::Combine("a", ""), "a");
  EXPECT_EQ(Utility::Combine("", "b"), "b");
  EXPECT_EQ(Utility::Combine("root", "main", "Android", "ui/x.ab"), "root/main/Android/ui/x.ab");
}

TEST(UtilityTest, PurePathAndFile) {
  tests::TempDir dir;
  const auto file = dir.path() / "main" / "old.txt";
  tests::WriteFile(file, "old");
  Utility::PurePathAndFile(file.string());
  EXPECT_FALSE(std::filesystem::exists(file)) << "an existing file is deleted";
  // The file is gone but its folder stays, ready for a new file to be written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 0);

  const auto fresh = dir.path() / "a" / "b" / "new.txt";
  Utility::PurePathAndFile(fresh.string());
  EXPECT_TRUE(std::filesystem::is_directory(fresh.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "only the directory is created";
}

TEST(UtilityTest, GetFileInfo) {
  tests::TempDir dir;
  // The odd starting values show that both outputs are reset even when the call returns false.
  int64_t size = 99;
  std::string md5 = "x";
  EXPECT_FALSE(Utility::GetFileInfo((dir.path() / "missing").string(), size, md5));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(md5, "");

  tests::WriteFile(dir.path() / "empty", "");
  ASSERT_TRUE(Utility::GetFileInfo((dir.path() / "empty").string(), size, md5));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(md5, "d41d8cd98f00b204e9800998ecf8427e");

  // Larger than the hash block, not a multiple of it.
  std::string big(3 * 1048576 + 17, '\0');
  // 251 is prime, so the pattern does not line up with blocks of 1048576 bytes; a skipped or
  // repeated block would change the hash.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  tests::WriteFile(dir.path() / "big", big);
  ASSERT_TRUE(Utility::GetFileInfo((dir.path() / "big").string(), size, md5));
  // 3 * 1048576 + 17 = 3145745.
  EXPECT_EQ(size, 3145745);
  EXPECT_EQ(md5, "7114d559ffda7029526064baa992a30d");
}

TEST(UtilityTest, GetFileInfoOfAStream) {
  engine::LogCapture cap;
  int64_t size = 5;
  std::string md5 = "x";
  EXPECT_FALSE(Utility::GetFileInfo(static_cast<std::istream*>(nullptr), size, md5));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "fs 是空"));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(md5, "");

  std::istringstream in("hello world");
  // Skips "hello ", so the hash covers the five bytes of "world" while the size still counts all
  // eleven.
  in.seekg(6);
  ASSERT_TRUE(Utility::GetFileInfo(&in, size, md5));
  EXPECT_EQ(md5, "7d793037a0760186574b0282f2f435e7") << "hashed from the current position";
  EXPECT_EQ(size, 11) << "the whole length";
}

}  // namespace
