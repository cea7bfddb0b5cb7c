// `quillmere --native-answers FILE`: the desktop bridge answers SDK calls from a JSON table, so a
// login or an advertisement award plays through in the running client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

// The script registers its handlers before it makes the two SDK calls, and the tests read what the
// handlers print. Run puts this script and a JSON table on disk, starts the player with both and
// hands back its status and output. One test expects the answers to arrive, the other expects bad
// tables to be refused.
constexpr const char* kScript = R"(
local sdk = engine.FindSceneObject('SDKMgr'):GetComponent('SDKMgr')
local t = {}
sdk:Register('OnLoginSuccess', t, function(self, args) print('login ' .. args[1] .. ' at ' .. engine.Time.frameCount) end)
sdk:Register('OnAdAward', t, function(self, args) print('award') end)
sdk:Register('BackToGame', t, function(self, args) print('back') Main.Quit() end)
sdk:PlatformLogin()
sdk:ShowAd('video')
)";

class NativeAnswersTest : public ::testing::Test {
 protected:
  tests::TempDir dir;
  // Both files are rewritten on each call, so one test can try several tables; the 120-frame limit
  // ends a run whose script never quits.
  std::string Run(const std::string& answers, int& status) {
    tests::WriteFile(dir.path() / "sdk.lua", kScript);
    tests::WriteFile(dir.path() / "answers.json", answers);
    auto r = tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / "sdk.lua").string() +
                               " --package " + tests::DemoPackageDir().string() + " --data " +
                               (dir.path() / "data").string() + " --fps 0 --frames 120 --native-answers " +
                               (dir.path() / "answers.json").string());
    status = r.status;
    return r.output;
  }
};

TEST_F(NativeAnswersTest, AnswersFromTheFilePlayALoginAndAnAdThrough) {
  int status = 0;
  const std::string out = Run(R"({
    "GoogleLogin": [ { "operation": "OnLoginSuccess", "argument": "player-1", "delay": 3 } ],
    "ShowAd": [ { "operation": "OnAdAward", "delay": 5 }, { "operation": "OnAdClose", "delay": 6 } ]
  })", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("NativeBridge: engine.native.PlayerActivity.currentActivity.GoogleLogin()"), std::string::npos) << out;
  // A delay of 3 gives frame 4 here; the newline keeps a frame such as 40 from matching.
  EXPECT_NE(out.find("login player-1 at 4\n"), std::string::npos) << out;
  // The table names OnAdClose, while the script prints "back" from its BackToGame handler.
  const size_t award = out.find("award\n"), back = out.find("back\n");
  ASSERT_NE(award, std::string::npos) << out;
  EXPECT_LT(award, back) << out;
}

TEST_F(NativeAnswersTest, AMalformedFileIsRefusedWithItsReason) {
  struct Case {
    std::string file, reason;
  };
  // Each case breaks the table one level deeper: the top value, a method's list, an answer's
  // operation, then its delay, where -1 lies just below the range.
  const std::vector<Case> cases = {
      {"[1, 2]", "is not a JSON object of activity methods"},
      {R"({"GoogleLogin": {"operation": "OnLoginSuccess"}})", "the answers of GoogleLogin are not a list"},
      {R"({"GoogleLogin": [{"argument": "x"}]})", "an answer of GoogleLogin has no operation"},
      {R"({"ShowAd": [{"operation": "OnAdAward", "delay": -1}]})", "a delay of 0 to 1000000 frames"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = Run(c.file, status);
    EXPECT_EQ(status, 2) << c.file;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.file << "\n" << out;
  }
}

}  // namespace
