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
  EXPECT_TRUE(std::filesystem::is_directory(tp.dataDir()));
  EXPECT_TRUE(std::filesystem::is_directory(tp.cacheDir()));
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
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://example.test/app"}));
  EXPECT_FALSE(app.quitRequested());
  app.Quit();
  EXPECT_TRUE(app.quitRequested());
}

TEST(ApplicationTest, PlatformNames) {
  EXPECT_EQ(engine::ParseRuntimePlatform("iOS"), engine::RuntimePlatform::IPhonePlayer);
  EXPECT_EQ(engine::ParseRuntimePlatform("Windows"), engine::RuntimePlatform::WindowsPlayer);
  EXPECT_EQ(engine::ParseRuntimePlatform("Other"), engine::RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(engine::ParseRuntimePlatform("Amiga"), std::nullopt);
}

}  // namespace
