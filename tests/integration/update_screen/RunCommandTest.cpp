// `quillmere run` is the real start: the update screen runs the update, and `--answer` presses the
// dialog's buttons in order, against the demo's server content on a real nginx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/Requirements.h"
#include "support/ServedDemo.h"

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

}  // namespace
}  // namespace tests
