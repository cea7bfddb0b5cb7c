// `quillmere script` as a script author's loop: an error logged anywhere fails the run, modules
// beside the file are found, a changed module reloads while the game runs, and a console runs
// lines typed into the running game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

class ScriptDevLoopTest : public ::testing::Test {
 protected:
  tests::TempDir dir;
  std::string Common() const {
    return " --package " + tests::DemoPackageDir().string() + " --data " + (dir.path() / "data").string();
  }
  tests::CommandResult Script(const std::string& name, const std::string& code, const std::string& options) {
    tests::WriteFile(dir.path() / name, code);
    return tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / name).string() + Common() + options);
  }
};

// The last line of the output, without its line break.
std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

TEST_F(ScriptDevLoopTest, AnErrorLoggedAnywhereFailsTheRunWithTheErrorLastUnlessKeepGoing) {
  struct Case {
    const char* where;
    const char* code;     // fails once the game runs, after the main chunk succeeded
    const char* message;  // what the last line says
  };
  const std::vector<Case> cases = {
      {"a timer callback", "Timer.Instance:SetTimeout(function() local t = nil; print(t.x) end, 0)",
       "attempt to index a nil value (local 't')"},
      {"an interval's later firing",
       "local n = 0\nTimer.Instance:SetInterval(function() n = n + 1 if n == 3 then error('boom on the third') end end, 0, -1)",
       "boom on the third"},
      {"an unknown panel opened", "Timer.Instance:SetTimeout(function() UIMgr.Instance:Open('NoSuchPanel') end, 0)",
       "Don't found any UI of NoSuchPanel,Please call AddUI."},
  };
  for (const auto& c : cases) {
    const std::string code = std::string(c.code) +
                             "\nTimer.Instance:SetTimeout(function() print('ran on') Main.Quit() end, 0.5)\n";
    auto r = Script("fails.lua", code, " --frames 120");
    EXPECT_EQ(r.status, 1) << c.where << ": " << r.output;
    EXPECT_NE(LastLine(r.output).find("quillmere script: stopped on a logged error"), std::string::npos)
        << c.where << ": " << r.output;
    EXPECT_NE(LastLine(r.output).find(c.message), std::string::npos) << c.where << ": " << r.output;
    EXPECT_EQ(r.output.find("ran on"), std::string::npos) << c.where << ": " << r.output;

    r = Script("fails.lua", code, " --frames 120 --keep-going");
    EXPECT_EQ(r.status, 0) << c.where << ": " << r.output;
    EXPECT_NE(r.output.find("ran on"), std::string::npos) << c.where << ": " << r.output;
  }
}

TEST_F(ScriptDevLoopTest, RequireFindsModulesBesideTheScript) {
  tests::WriteFile(dir.path() / "helper.lua", "return { greet = function() return 'hello from helper' end }\n");
  tests::WriteFile(dir.path() / "game" / "rules.lua", "return { score = 42 }\n");
  auto r = Script("main.lua",
                  "print(require('helper').greet(), require('game.rules').score)\n"
                  "print(pcall(require, 'missing.module'))\nMain.Quit()\n",
                  "");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("hello from helper\t42\n"), std::string::npos) << r.output;
  // A module found nowhere names every place looked at, the script's folder among them.
  EXPECT_NE(r.output.find("nor beside the script (" + dir.path().string() + ")"), std::string::npos) << r.output;

  // The game's own content keeps its rule: a local copy must be enciphered, and the error says how.
  tests::WriteFile(dir.path() / "data" / "main" / "lua" / "plain.lua", "return 1\n");
  r = Script("local.lua", "print(pcall(require, 'plain'))\nMain.Quit()\n", "");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("could not be decrypted: local scripts must be enciphered"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("quillmere-content encrypt-lua --key-from-build"), std::string::npos) << r.output;
}

// The script rewrites its own module while it runs, as an editor would: the watch must pick the
// change up within a second of frames at 60 per second, and a broken version must leave the
// working one running.
TEST_F(ScriptDevLoopTest, WatchReloadsAChangedModuleAndSurvivesASyntaxError) {
  tests::WriteFile(dir.path() / "helper.lua", "local M = { calls = 0 }\nfunction M.greet() return 'old' end\nreturn M\n");
  const std::string helper = (dir.path() / "helper.lua").string();
  const std::string code = R"(
local helper = require('helper')
local path = ')" + helper + R"('
local function write(text) local f = assert(io.open(path, 'w')) f:write(text) f:close() end
local frame, changedAt, brokenAt = 0, nil, nil
Timer.Instance:SetInterval(function()
  frame = frame + 1
  helper.calls = helper.calls + 1
  if frame == 10 then
    write("local M = { calls = 0 }\nfunction M.greet() return 'new' end\nreturn M\n")
    changedAt = frame
  elseif changedAt and not brokenAt and helper.greet() == 'new' then
    print('reloaded after ' .. (frame - changedAt) .. ' frames, calls kept ' .. tostring(helper.calls > 10))
    write("local M = {\nfunction M.greet() return 'broken' end\n")
    brokenAt = frame
  elseif brokenAt and frame == brokenAt + 60 then
    print('after the broken save: ' .. helper.greet())
    Main.Quit()
  elseif frame > 300 then
    print('no reload seen') Main.Quit()
  end
end, 0, -1)
)";
  auto r = Script("watched.lua", code, " --watch --fps 60 --frames 400");
  ASSERT_EQ(r.status, 0) << r.output;
  const size_t at = r.output.find("reloaded after ");
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_LE(std::stoi(r.output.substr(at + 15)), 60) << r.output;  // 60 frames: one second
  EXPECT_NE(r.output.find("calls kept true"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Reloaded the Lua module helper from " + helper), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Could not reload the Lua module helper"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("after the broken save: new"), std::string::npos) << r.output;
}

TEST_F(ScriptDevLoopTest, TheConsoleRunsLinesInTheRunningGameAndPrintsTheirValues) {
  tests::WriteFile(dir.path() / "idle.lua", "counter = 41\n");
  const std::string input = dir.path().string() + "/input.txt";
  tests::WriteFile(input, "counter + 1\nx = 'set'\nreturn x, engine.Time.frameCount > 0\nnosuch()\nMain.Quit()\n");
  auto r = tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / "idle.lua").string() + Common() +
                             " --console --frames 600 < " + input);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("42\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("set\ttrue\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console: console:1: attempt to call a nil value (global 'nosuch')"), std::string::npos)
      << r.output;
}

}  // namespace
