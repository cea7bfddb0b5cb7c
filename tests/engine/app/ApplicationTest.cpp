/*
 * Checks how the application object turns its settings into folders, creates those folders with
 * suitable access, parses platform names and records requests to open a link or quit. Most tests
 * reach the object through a test player, which supplies temporary folders. The access test builds
 * the object directly so that it can prepare the folders beforehand. Constructing the object is
 * what creates the folders, so their state has to be arranged first.
 */
#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "support/TestPlayer.h"

namespace {

TEST(ApplicationTest, FoldersFollowTheSettings) {
  tests::TestPlayer tp("OSX");
  auto& app = tp.player().application();
  EXPECT_EQ(app.platform(), engine::RuntimePlatform::OSXPlayer);
  EXPECT_EQ(app.persistentDataPath(), tp.dataDir().string());
  EXPECT_EQ(app.temporaryCachePath(), tp.cacheDir().string());
  EXPECT_EQ(app.streamingAssetsPath(), (tp.packageDir() / "StreamingAssets").string());
  EXPECT_EQ(app.dataPath(), (tp.packageDir() / "Resources").string());
  // The paths must exist as well as be reported, since client code writes below them without
  // creating them first.
  EXPECT_TRUE(std::filesystem::is_directory(tp.dataDir()));
  EXPECT_TRUE(std::filesystem::is_directory(tp.cacheDir()));
}

// The client's folders are owner-only when it makes them (or finds them empty); a folder that is
// already in use keeps the access its owner gave it.
TEST(ApplicationTest, OnlyNewOrEmptyFoldersAreMadeOwnerOnly) {
  namespace fs = std::filesystem;
  tests::TempDir dir;
  const fs::path shared = dir.path() / "shared", empty = dir.path() / "empty", made = dir.path() / "made";
  fs::create_directories(shared);
  tests::WriteFile(shared / "someone-elses.txt", "x");
  fs::create_directories(empty);
  // Access is set explicitly so the starting point does not depend on the umask of the process
  // running the test.
  for (const auto& f : {shared, empty}) fs::permissions(f, fs::perms(0755));
  // Keeps just the permission bits, as an integer that compares directly with octal literals such
  // as 0700.
  auto mode = [](const fs::path& p) { return static_cast<int>(fs::status(p).permissions() & fs::perms::mask); };
  {
    engine::Application app(engine::RuntimePlatform::LinuxPlayer, {dir.path() / "package", shared, made});
    EXPECT_EQ(mode(shared), 0755) << "a folder in use keeps its access";
    EXPECT_EQ(mode(made), 0700) << "a folder made here";
  }
  {
    // The third folder is left empty, so the cache falls back to a "cache" folder inside the data
    // folder. That folder is new and therefore also becomes 0700.
    engine::Application app(engine::RuntimePlatform::LinuxPlayer, {dir.path() / "package", empty, {}});
    EXPECT_EQ(mode(empty), 0700) << "an empty folder";
    EXPECT_EQ(mode(empty / "cache"), 0700) << "the default cache below it";
  }
}

TEST(ApplicationTest, AndroidStreamingAssetsAreAUri) {
  tests::TestPlayer tp("Android");
  EXPECT_EQ(tp.player().application().streamingAssetsPath(),
            "file://" + (tp.packageDir() / "StreamingAssets").string());
}

TEST(ApplicationTest, OpenUrlAndQuit) {
  tests::TestPlayer tp;
  auto& app = tp.player().application();
  std::string handled;
  app.setOpenUrlHandler([&](const std::string& url) { handled = url; });
  app.OpenURL("https://example.test/app");
  EXPECT_EQ(handled, "https://example.test/app");
  // The address is recorded even though a handler took it, so a test can check either side.
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://example.test/app"}));
  EXPECT_FALSE(app.quitRequested());
  // Quit sets a flag that the owner of the loop can read; the process goes on, as the next line
  // shows.
  app.Quit();
  EXPECT_TRUE(app.quitRequested());
}

TEST(ApplicationTest, PlatformNames) {
  EXPECT_EQ(engine::ParseRuntimePlatform("iOS"), engine::RuntimePlatform::IPhonePlayer);
  EXPECT_EQ(engine::ParseRuntimePlatform("Windows"), engine::RuntimePlatform::WindowsPlayer);
  // "Other" is an accepted name that maps to Linux, whereas an unknown name gives no value instead
  // of a default.
  EXPECT_EQ(engine::ParseRuntimePlatform("Other"), engine::RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(engine::ParseRuntimePlatform("Amiga"), std::nullopt);
}

}  // namespace
