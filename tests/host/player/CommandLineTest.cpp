// What the two programs say about command lines they cannot run: each refusal exits non-zero and
// names the setting and what it expects; a run that ends on a dead end says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

const std::string kContentTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

TEST(CommandLineTest, RefusedValuesSayWhatIsExpected) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "quit.lua", "Main.Quit()\n");
  const std::string player = tests::PlayerBinary() + " ";
  // Folders of the test's own, so that a run that should have been refused writes nothing elsewhere.
  const std::string folders =
      " --package " + tests::DemoPackageDir().string() + " --data " + (dir.path() / "data").string() + " ";
  const std::string run = player + "run" + folders;
  const std::string demo = player + "demo" + folders;
  const std::string script = player + "script " + (dir.path() / "quit.lua").string() + folders;
  const std::string version = kContentTool + " version --root " + dir.path().string() +
                              " --url http://127.0.0.1:1 --app-id x -o " + (dir.path() / "v.xml").string() + " ";
  struct Case {
    std::string command;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {run + "--frames -1", {"--frames: expected a whole number of frames, 0 or more, not -1"}},
      {run + "--frames 1.5", {"--frames: expected a whole number of frames"}},
      {run + "--fps -5", {"--fps: expected frames per second, 0 or more (0: frames back to back), not -5"}},
      {run + "--fps inf", {"--fps: expected frames per second"}},
      {script + "--frames -1", {"--frames: expected a whole number of frames"}},
      {script + "--fps -0.5", {"--fps: expected frames per second"}},
      {script + "--lua-memory-limit -1", {"--lua-memory-limit: expected a whole number of MiB"}},
      {demo + "--frames -1", {"--frames: expected a whole number of frames"}},
      {demo + "--fps -5", {"--fps: expected frames per second"}},
      {demo + "--game-picture-frames -1", {"--game-picture-frames: expected a whole number of frames"}},
      {run + "--screenshot-frame 0", {"--screenshot-frame: expected a frame number, 1 or more"}},
      {player + "bogus", {"\"bogus\" is not a command", "run, update, script, demo", "quillmere --help"}},
      {player, {"give a command: run, update, script, demo"}},
      {kContentTool + " bogus", {"\"bogus\" is not a command", "md5, diff, version", "gameserver"}},
      {version + "--version abc --app-version 1.1.1", {"--version: expected a dotted number such as 1.0.2", "\"abc\""}},
      {version + "--version 1..2 --app-version 1.1.1", {"--version: expected a dotted number"}},
      {version + "--version -1.0 --app-version 1.1.1", {"--version: expected a dotted number"}},
      {version + "--version 1.0.1 --app-version 1.x", {"--app-version: expected a dotted number"}},
      {version + "--version 1.99999999999 --app-version 1", {"--version: expected a dotted number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A value taken as valid may run for ever: the time limit ends such a run.
    const auto r = tests::RunCommand("timeout 20 " + c.command);
    EXPECT_NE(r.status, 0) << r.output;
    for (const auto& text : c.said) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "v.xml"));
  // The same settings within range are taken.
  const auto fine = tests::RunCommand(script + "--frames 0 --fps 0");
  EXPECT_EQ(fine.status, 0) << fine.output;
  tests::WriteFile(dir.path() / "main/a.txt", "a");
  const auto written = tests::RunCommand(version + "--version 1.0.2 --app-version 1.1.1");
  EXPECT_EQ(written.status, 0) << written.output;
}

// A window needs a display; without one the run is refused with what is missing and the way to get
// pictures anyway.
TEST(CommandLineTest, AWindowWithoutADisplayIsAnError) {
  tests::TempDir dir;
  const auto r = tests::RunCommand("timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + tests::PlayerBinary() +
                                   " run --window --frames 3 --fps 0 --package " + tests::DemoPackageDir().string() +
                                   " --data " + (dir.path() / "data").string());
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("--window: there is no display to open a window on (DISPLAY is not set)"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("--screenshot FILE.png"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Frames run:"), std::string::npos) << r.output;
}

// `run` against a content server that is not there: the update fails and the frames run out on the
// update screen's restart dialog. The run says so and exits with the update's result number.
TEST(CommandLineTest, ARunThatEndsOnTheFailureDialogSaysSo) {
  tests::TempDir dir;
  const auto r = tests::RunCommand(tests::PlayerBinary() + " run --frames 120 --fps 0 --package " +
                                   tests::DemoPackageDir().string() + " --data " + (dir.path() / "data").string() +
                                   " --version-url http://127.0.0.1:1/DomesticVersion");
  EXPECT_EQ(r.status, 4) << r.output;  // the app version check could not fetch the version file
  EXPECT_NE(r.output.find("the frames ran out while the update screen's dialog \"更新失败\""), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("the content update failed with result 4; is the content server running?"), std::string::npos)
      << r.output;
}

}  // namespace
