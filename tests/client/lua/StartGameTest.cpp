// The game start: Main.StartGameMainLogic instantiates the built-in "Game" template, whose Game
// behaviour runs the demo's main script; and the player commands that run scripts and the demo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetsMgr.h"
#include "Main.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/core/Screen.h"
#include "engine/assets/SceneFile.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/render/UIRenderer.h"
#include "engine/ui/EventSystem.h"
#include "lua/behaviours/Game.h"
#include "ui/UIMgr.h"
#include "support/Requirements.h"
#include "support/WindowScript.h"
#include "tests/client/lua/LuaFixture.h"

namespace {

using engine::LogLevel;

// Runs a command line, returning its exit code and standard output (with standard error too when
// withErrors).
int RunCommand(const std::string& command, std::string& out, bool withErrors = false) {
  out.clear();
  FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Player() { return std::string(QM_BINARY_DIR) + "/bin/quillmere"; }

// Pixels of the rectangle [x0, x1) x [y0, y1) (from the top-left corner) that `match` accepts.
template <class Match>
int CountPixels(const engine::render::UIRenderer& r, int x0, int y0, int x1, int y1, Match match) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += match(r.Pixel(x, y)) ? 1 : 0;
  return n;
}

bool Near(glm::u8vec4 a, glm::u8vec4 b, int tolerance = 3) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

TEST(StartGameTest, TheDemoPackageGameRunsItsMainScriptToTheEnd) {
  tests::TestPlayer tp(tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}});
  engine::Screen::Of(tp.player()).SetResolution(1080, 1920);
  auto scene = tp.player().resources().LoadText("Scenes/Start");
  ASSERT_TRUE(scene);
  ASSERT_TRUE(engine::SceneFile::Load(tp.player(), "Scenes/Start", *scene, false));
  AssetsManager::AssetsMgr::Instance()->Startup(false);  // the start-up without the update

  engine::LogCapture cap;
  Main::StartGameMainLogic();
  engine::SceneObject* game = Main::Instance()->gameObject().Find("Game");
  ASSERT_TRUE(game);
  Game* behaviour = game->GetComponent<Game>();
  ASSERT_TRUE(behaviour);
  EXPECT_EQ(behaviour->luaFile, "game.main");
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: game started, content version none (no local version file)"));

  // The demo's panel opens from its bundle; a click on its Close button (at its place on the
  // screen, through the event system) closes it, and the game quits after that.
  for (int i = 0; i < 60 * 2 && !(UIMgr::Instance()->IsOpen("MainPanel") && !UIMgr::BlockPanel()->activeSelf()); ++i)
    tp.Step(1.0 / 60);
  ASSERT_TRUE(UIMgr::Instance()->IsOpen("MainPanel"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: panel opened: OnOpen with headmaster Ms. Quill, spring term"));

  // The open panel as the phone shows it (kept in build/test-screenshots/ for people to look at):
  // its background fills the screen, the greeting the script wrote in OnOpen stands below the
  // title, and the red Close button (720 x 150 around 540,1180) carries its white label.
  engine::render::UIRenderer renderer;
  renderer.Render(tp.player());
  std::string error;
  EXPECT_TRUE(renderer.SavePng(std::filesystem::path(QM_BINARY_DIR) / "test-screenshots" / "demo-panel.png", error)) << error;
  const glm::u8vec4 background{28, 46, 74, 255}, closeRed{204, 82, 77, 255};
  for (const glm::ivec2 p : {glm::ivec2(10, 10), glm::ivec2(1070, 1910), glm::ivec2(540, 1700)})
    EXPECT_TRUE(Near(renderer.Pixel(p.x, p.y), background)) << p.x << "," << p.y;
  auto light = [](glm::u8vec4 c) { return c.r > 180 && c.g > 180 && c.b > 200; };
  EXPECT_GT(CountPixels(renderer, 60, 300, 1020, 390, light), 500) << "the greeting's letters";
  EXPECT_TRUE(Near(renderer.Pixel(190, 1115), closeRed));
  EXPECT_TRUE(Near(renderer.Pixel(890, 1245), closeRed));
  EXPECT_FALSE(Near(renderer.Pixel(170, 1180), closeRed)) << "left of the button";
  EXPECT_GT(CountPixels(renderer, 180, 1105, 900, 1255, light), 500) << "the label's letters";

  // The tutorial's guidance mask over the panel (demo-guidance.png): a second and a half later its
  // hole has nearly shrunk onto Close, which shows as it is, while the rest is darkened.
  for (int i = 0; i < 90; ++i) tp.Step(1.0 / 60);
  renderer.Render(tp.player());
  EXPECT_TRUE(renderer.SavePng(std::filesystem::path(QM_BINARY_DIR) / "test-screenshots" / "demo-guidance.png", error)) << error;
  EXPECT_TRUE(Near(renderer.Pixel(190, 1115), closeRed)) << "Close inside the hole";
  EXPECT_TRUE(Near(renderer.Pixel(890, 1245), closeRed)) << "Close inside the hole";
  auto darkened = [&](glm::u8vec4 c) { return c.r < background.r / 2 && c.g < background.g / 2 && c.b < background.b / 2; };
  for (const glm::ivec2 p : {glm::ivec2(10, 10), glm::ivec2(540, 1700), glm::ivec2(540, 1040)})
    EXPECT_TRUE(darkened(renderer.Pixel(p.x, p.y))) << "darkened outside the hole at " << p.x << "," << p.y;

  const auto corners = UIMgr::Instance()->GetUI("MainPanel")->Find("Buttons/Close")->GetComponent<engine::RectTransform>()->GetWorldCorners();
  engine::EventSystem::current()->Click(glm::vec2((corners[0] + corners[2]) * 0.5f));
  for (int i = 0; i < 60 * 4 && !tp.player().application().quitRequested(); ++i) tp.Step(1.0 / 60);
  EXPECT_TRUE(tp.player().application().quitRequested()) << "the script quits through Main.Quit";
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: panel button: Close clicked"));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "Quillmere demo: panel closed"));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "Quillmere demo: bundle asset: ui/uicommon.ab|strings says \"Quillmere Academy\""));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: timeout: fired with its user data"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: interval: ticked 3 times"));
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "Quillmere demo: encrypted preference: stored as"));
  // The tutorial: a click sound, the janitor's behaviour tree logging its steps, the guidance hole
  // over Close (the click above went through it).
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Info, "Quillmere demo: ui sound: click ("));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: sweep 0 starts in the yard"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: sweep 1 stroke 2 of 2"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: behaviour tree: the janitor swept yard and hall"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: guidance hole: shrinking onto Close: 720 x 150 canvas units"));
  EXPECT_TRUE(cap.Contains(LogLevel::Info, "Quillmere demo: every step worked, quitting"));
  EXPECT_EQ(cap.texts(LogLevel::Error), std::vector<std::string>{});
}

TEST(StartGameTest, ScriptCommandRunsAFileThenFramesUntilQuit) {
  tests::TempDir dir;
  const auto ok = dir.path() / "ok.lua";
  tests::WriteFile(ok, R"(
    print('version', SysCfg.appVersion, AssetsManager.AssetsUpdate.Manifests.Manifest.CompareVersion('1.2', '1.10'))
    Timer.Instance:SetTimeout(function() print('frame', engine.Time.frameCount) Main.Quit() end, 0)
  )");
  const auto bad = dir.path() / "bad.lua";
  tests::WriteFile(bad, "print('before')\nlocal t = nil\nprint(t.field)\n");
  const std::string common = " --package " + tests::DemoPackageDir().string() + " --data " + (dir.path() / "data").string();
  std::string out;
  ASSERT_EQ(RunCommand(Player() + " script " + ok.string() + common + " --fps 0", out), 0) << out;
  EXPECT_EQ(out.rfind("version\t1.1.1\t-1\nframe\t", 0), 0u) << out;

  ASSERT_EQ(RunCommand(Player() + " script " + bad.string() + common, out, true), 1) << out;
  EXPECT_NE(out.find("before\n"), std::string::npos) << out;
  EXPECT_NE(out.find("bad.lua:3: attempt to index a nil value (local 't')\nstack traceback:"), std::string::npos) << out;

  // With --frames the run ends without Main.Quit.
  const auto idle = dir.path() / "idle.lua";
  tests::WriteFile(idle, "function count() n = (n or 0) + 1 end");
  EXPECT_EQ(RunCommand(Player() + " script " + idle.string() + common + " --frames 3 --fps 0", out), 0);
}

TEST(StartGameTest, ScriptCommandRefusesWhatIsNotALuaFileAndRunsScriptsWithAnInterpreterLine) {
  tests::TempDir dir;
  const std::string common = " --package " + tests::DemoPackageDir().string() + " --data " + (dir.path() / "data").string();
  const auto folder = dir.path() / "scripts";
  std::filesystem::create_directories(folder);
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> refused = {
      {folder.string(), "quillmere script: " + folder.string() + " is a directory, not a Lua file"},
      {(dir.path() / "missing.lua").string(), "quillmere script: cannot read " + (dir.path() / "missing.lua").string()},
  };
  std::string out;
  for (const auto& c : refused) {
    EXPECT_EQ(RunCommand(Player() + " script " + c.path + common, out, true), 2) << c.path << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }

  // A "#!" first line is skipped; the line numbers after it stay those of the file.
  const auto shebang = dir.path() / "tool.lua";
  tests::WriteFile(shebang, "#!/usr/bin/env quillmere script\nprint('ran')\nerror('line three')\n");
  EXPECT_EQ(RunCommand(Player() + " script " + shebang.string() + common, out, true), 1) << out;
  EXPECT_NE(out.find("ran\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tool.lua:3: line three"), std::string::npos) << out;
}

TEST(StartGameTest, ScriptCommandOutOfMemoryIsALuaErrorNotACrash) {
  tests::TempDir dir;
  const std::string common = " --package " + tests::DemoPackageDir().string() + " --data " +
                             (dir.path() / "data").string() + " --lua-memory-limit 16 --fps 0";
  // Caught by the script: it goes on and quits normally.
  const auto caught = dir.path() / "caught.lua";
  tests::WriteFile(caught, R"(
    local ok, err = pcall(function() local t = {} for i = 1, 1e9 do t[i] = { i } end end)
    print('caught', ok, err)
    Timer.Instance:SetTimeout(function() Main.Quit() end, 0)
  )");
  std::string out;
  EXPECT_EQ(RunCommand(Player() + " script " + caught.string() + common, out, true), 0) << out;
  EXPECT_NE(out.find("caught\tfalse\tnot enough memory"), std::string::npos) << out;
  // Not caught: the file fails like any other Lua error.
  const auto uncaught = dir.path() / "uncaught.lua";
  tests::WriteFile(uncaught, "local t = {} for i = 1, 1e9 do t[i] = { i } end\n");
  EXPECT_EQ(RunCommand(Player() + " script " + uncaught.string() + common, out, true), 1) << out;
  EXPECT_NE(out.find("not enough memory"), std::string::npos) << out;
}

// The demo runs signed (DemoCommandUpdatesFromItsServerThenRunsTheGame sees the player verify what
// the demo serves, signed with the build's key); the build's own signature of the file before the
// demo rewrote its addresses no longer fits, and the player refuses it.
TEST(StartGameTest, TheDemoRefusesAServedFileItsKeyDidNotSign) {
  if (!*QM_CONTENT_SIGNING_KEY) GTEST_SKIP() << "this build signs no content (QM_CONTENT_KEYS is empty)";
  tests::TempDir dir;
  const std::string cmd = Player() + " demo --package " + tests::DemoPackageDir().string() + " --cdn " +
                          std::string(QM_BINARY_DIR) + "/cdn --frames 180 --content-key '' --data " +
                          (dir.path() / "data").string();
  std::string out;
  EXPECT_EQ(RunCommand(cmd, out, true), 4) << out;
  EXPECT_NE(out.find("The signature of the version file did not verify: no content key accepts the signature"),
            std::string::npos)
      << out;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "version.xml.remote"));
}

TEST(StartGameTest, DemoCommandUpdatesFromItsServerThenRunsTheGame) {
  tests::TempDir dir;
  const std::string cmd = Player() + " demo --package " + tests::DemoPackageDir().string() + " --data " +
                          (dir.path() / "data").string() + " --cdn " + std::string(QM_BINARY_DIR) + "/cdn";
  const auto update = dir.path() / "update.png", game = dir.path() / "game.png";
  std::string out;
  // Through the update screen: its download question answered OK, a picture of the download and
  // one of the game.
  ASSERT_EQ(RunCommand(cmd + " --update-picture " + update.string() + " --game-picture " + game.string(), out, true), 0)
      << out;
  EXPECT_NE(out.find("Answered the dialog \"更新内容\" with ok"), std::string::npos) << out;
  EXPECT_NE(out.find("Update result: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Demo finished: the game quit by itself without errors."), std::string::npos) << out;
  if (*QM_CONTENT_SIGNING_KEY) {
    EXPECT_NE(out.find("The signature of the version file verified"), std::string::npos) << "signed end to end\n" << out;
  }
  for (const auto& png : {update, game}) EXPECT_EQ(tests::ReadFile(png).substr(1, 3), "PNG") << png;
  // The update wrote the server's version locally.
  EXPECT_NE(tests::ReadFile(dir.path() / "data" / "version.xml").find("version=\"1.0.1\""), std::string::npos);
  // A second run finds the content current: no question, no download, and the game plays again.
  ASSERT_EQ(RunCommand(cmd, out, true), 0) << out;
  EXPECT_NE(out.find("是否有更新：False"), std::string::npos) << out;
  EXPECT_EQ(out.find("Answered the dialog"), std::string::npos) << out;
  EXPECT_NE(out.find("Update result: 0\n"), std::string::npos) << out;
  // Without a download there is nothing to picture, and the demo says so.
  EXPECT_EQ(RunCommand(cmd + " --update-picture " + update.string(), out, true), 4) << out;
  EXPECT_NE(out.find("no frame of the download was shown"), std::string::npos) << out;
}

// A person at the window: `quillmere run --skip-update --window` on a private X server (Xvfb) shows
// the demo's panel; once the script reports it shown, xdotool clicks the middle of its Close
// button (540,1180 of the 1080 x 1920 screen, scaled to the window) and the script hears it.
TEST(StartGameTest, AClickInTheWindowOnThePanelsCloseButtonReachesTheScript) {
  QM_REQUIRE_WINDOW();
  tests::TempDir dir;
  const auto log = dir.path() / "player.txt";
  const std::string player = Player() + " run --skip-update --window --package " + tests::DemoPackageDir().string() +
                             " --data " + (dir.path() / "data").string() + " > " + log.string() + " 2>&1";
  const std::string shell = tests::WindowScript::Begin(player, 60) + "waitfor " + log.string() +
                            " 'Quillmere demo: panel shown'\nclickat 540 1180\n" + tests::WindowScript::End();
  tests::WriteFile(dir.path() / "window.sh", shell);
  std::string out;
  RunCommand("bash " + (dir.path() / "window.sh").string(), out, true);
  const std::string text = tests::PlayerOutput(log);
  EXPECT_NE(out.find("player exit 0"), std::string::npos) << out << text;
  EXPECT_NE(text.find("Quillmere demo: panel button: Close clicked"), std::string::npos) << text;
  EXPECT_NE(text.find("Quillmere demo: panel closed: OnClose"), std::string::npos) << text;
}

}  // namespace
