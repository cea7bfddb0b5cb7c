// quillmere: the player. Runs the client headless: loads the package's first scene (the start-up
// object with its services) and runs frames; `update` runs the content update alone, `script` a
// Lua file inside the client, `demo` the update against the demo content and then the game.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <new>

#include "AssetsManager/AssetsMgr.h"
#include "Main.h"
#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "host/player/DemoCommand.h"
#include "host/player/DialogAnswers.h"
#include "host/player/PlayerSettings.h"
#include "host/player/ScriptCommand.h"
#include "host/player/UpdateCommand.h"
#include "ui/UIMgr.h"

namespace {

const char* TypeName(UIType t) { return t == UIType::Normal ? "Normal" : "Popup"; }
const char* SourceName(LoadSource s) { return s == LoadSource::Resources ? "Resources" : "AssetBundle"; }

// What the start-up did, for people watching a headless run.
void PrintStartupReport(uint64_t frames) {
  std::cout << "Frames run: " << frames << "\n";
  Main* main = Main::Instance();
  if (!main) {
    std::cout << "No start-up object is running.\n";
    return;
  }
  std::cout << "Start-up object: " << main->gameObject().name() << "\n  components:";
  for (const auto& c : main->gameObject().components()) std::cout << " " << c->typeName();
  std::cout << "\n";
  if (UIMgr* ui = main->GetComponent<UIMgr>()) {
    std::cout << "  registered panels:";
    for (const auto& e : ui->uiCacheList())
      std::cout << " " << e->name << " (" << TypeName(e->type) << ", " << SourceName(e->loadSource) << ")";
    std::cout << "\n  open panels (bottom first):";
    for (const auto& e : ui->uiStack()) std::cout << " " << e->name;
    std::cout << "\n";
  }
}

}  // namespace

namespace {

int RunPlayer(int argc, char** argv);

}  // namespace

// Out of memory where no script boundary catches it: nothing can go on, so the player says so
// and exits instead of aborting.
int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write fails with EFBIG instead of the signal ending the
  // process: the update then meets it as it meets a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return RunPlayer(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "quillmere: out of memory, cannot go on\n";
    return 70;
  }
}

namespace {

int RunPlayer(int argc, char** argv) {
  CLI::App app{"quillmere: the Quillmere client player (headless)"};
  app.require_subcommand(1);

  host::PlayerSettings settings;
  uint64_t frames = 0;
  double fps = 60.0;
  CLI::App* run = app.add_subcommand("run", "Load the package's first scene and run frames until Quit or --frames");
  settings.AddOptions(*run);
  run->add_option("--frames", frames, "Stop after this many frames (0: run until the application quits)")
      ->capture_default_str();
  run->add_option("--fps", fps, "Frames per second (0: back to back)")->capture_default_str();
  host::DialogAnswerOptions answers;
  answers.AddOptions(*run);
  bool skipUpdate = false;
  run->add_flag("--skip-update", skipUpdate,
                "Start the game at once, without the content update (the bundle manager serves the package's and any "
                "local content)");

  auto runUpdate = host::AddUpdateCommand(app);
  CLI::App* update = app.get_subcommand("update");
  auto runScript = host::AddScriptCommand(app);
  CLI::App* script = app.get_subcommand("script");
  auto runDemo = host::AddDemoCommand(app);
  CLI::App* demo = app.get_subcommand("demo");

  CLI11_PARSE(app, argc, argv);

  // A start that cannot go on (an unusable data folder, preferences that cannot be made) ends with
  // its reason, never an abort; the update then reports Unknown (8), the other commands 1.
  try {
    if (update->parsed()) return runUpdate();
    if (script->parsed()) return runScript();
    if (demo->parsed()) return runDemo();
  } catch (const std::exception& e) {
    std::cerr << "quillmere: " << e.what() << "\n";
    return update->parsed() ? 8 : 1;
  }

  if (run->parsed()) {
    try {
      auto player = settings.MakePlayer();
      answers.Apply(*player);
      if (!host::LoadFirstScene(*player, !skipUpdate)) return 1;
      if (skipUpdate) {
        if (AssetsManager::AssetsMgr* assets = AssetsManager::AssetsMgr::Instance()) assets->Startup(false);
        Main::StartGameMainLogic();
      }
      const uint64_t ran = host::RunFrames(*player, frames, fps);
      PrintStartupReport(ran);
      player->Shutdown();
    } catch (const std::exception& e) {
      std::cerr << "quillmere: " << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  return 2;
}

}  // namespace
