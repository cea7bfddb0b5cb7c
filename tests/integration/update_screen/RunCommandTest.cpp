// `quillmere run` is the real start: the update screen runs the update, and `--answer` presses the
// dialog's buttons in order, against the demo's server content on a real nginx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/Command.h"
#include "support/Requirements.h"
#include "support/ServedDemo.h"
#include "support/TestPlayer.h"
#include "support/WindowScript.h"

namespace tests {
namespace {

struct PlayerRun {
  int code = -1;
  std::string output;
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }
};

PlayerRun Player(const ServedDemoContent& content, const std::filesystem::path& data, const std::string& extra) {
  const std::string cmd = std::string(QM_BINARY_DIR) + "/bin/quillmere run --package '" + QM_PACKAGE_DIR +
                          "' --data '" + data.string() + "' --version-url '" + content.baseUrl() +
                          "' --fps 240 --frames 1500 " + extra + " 2>&1";
  PlayerRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(RunCommandTest, AnsweringOkUpdatesThroughTheUpdateScreenAndStartsTheGame) {
  QM_REQUIRE_NGINX();
  ServedDemoContent content;
  TempDir data;
  const PlayerRun r = Player(content, data.path(), "--answer ok");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.Count("Answered the dialog \"更新内容\" with ok"), 1u) << r.output;
  EXPECT_EQ(r.Count("更新结果：Success"), 1u) << r.output;
  EXPECT_EQ(r.Count("game started, content version 1.0.1"), 1u) << r.output;
}

TEST(RunCommandTest, AFailedDownloadShowsTheRetryDialogAndBigOkRunsTheUpdateAgain) {
  QM_REQUIRE_NGINX();
  ServedDemoContent content;
  content.SetListedMd5("main/Android/ui/uiprefab/mainpanel.ab", std::string(32, '0'));
  TempDir data;
  const PlayerRun r = Player(content, data.path(), "--answer ok --answer bigok --answer ok");
  EXPECT_EQ(r.Count("Answered the dialog \"提示\" with bigok"), 1u) << r.output;
  EXPECT_EQ(r.Count("Answered the dialog \"更新内容\" with ok"), 2u) << r.output;
  // The retry went through the update again (from the network check), asked again and failed the
  // same way; its dialog then waits, unanswered.
  EXPECT_EQ(r.Count("===+++ CheckNetworkAndDoSomething"), 2u) << r.output;
  EXPECT_EQ(r.Count("更新结果：DownloadFailed"), 2u) << r.output;
  EXPECT_EQ(r.Count("game started"), 0u) << r.output;
}

// A person at a window: under a private X server, xdotool clicks the confirmation's OK button
// (where the 1080x1920 screen puts it, scaled to the window), the download runs and the game
// starts; a click on the game panel's Close button then lets the game end by itself.
TEST(RunCommandTest, InAWindowAClickOnOkDownloadsAndStartsTheGame) {
  QM_REQUIRE_NGINX();
  QM_REQUIRE_WINDOW();
  ServedDemoContent content;
  TempDir data, dir;
  const std::string out = (dir.path() / "player.txt").string();
  const std::string player = std::string(QM_BINARY_DIR) + "/bin/quillmere run --window --package '" + QM_PACKAGE_DIR +
                             "' --data '" + data.path().string() + "' --version-url '" + content.baseUrl() +
                             "' --frames 3600 > '" + out + "' 2>&1";
  // OK's centre and then Close's on the 1080x1920 screen.
  const std::string shell = WindowScript::Begin(player, 90) + "waitfor '" + out + "' '更新检测结果' || { kill $ppid; exit 4; }\n" +
                            "sleep 0.5\nclickat 750 1200\n" + "waitfor '" + out +
                            "' 'panel shown' || { kill $ppid; exit 5; }\n" + "clickat 540 1380\n" + WindowScript::End();
  WriteFile(dir.path() / "window.sh", shell);
  const auto r = RunCommand("bash '" + (dir.path() / "window.sh").string() + "'");
  const std::string log = PlayerOutput(out);
  EXPECT_NE(r.output.find("player exit 0"), std::string::npos) << r.output << log;
  EXPECT_NE(log.find("更新结果：Success"), std::string::npos) << log;
  EXPECT_NE(log.find("game started, content version 1.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("panel closed"), std::string::npos) << log;
  EXPECT_NE(log.find("the application quits"), std::string::npos) << log;
}

}  // namespace
}  // namespace tests
