// quillmere script: the start-up without the content update (the bundle manager starts on the
// content already on the device), then the file runs as a chunk in the global environment, then
// frames run until Main.Quit or --frames. `print` writes to standard output; a Lua error in the
// file prints its message and traceback and the exit code is 1.
#include "host/player/ScriptCommand.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "AssetsManager/AssetsMgr.h"
#include "engine/core/Player.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaError.h"
#include "host/player/PlayerSettings.h"
#include "lua/LuaVM.h"

namespace host {
namespace {

struct ScriptOptions {
  PlayerSettings settings;
  std::string file;
  uint64_t frames = 0;
  double fps = 60.0;
};

int Run(const ScriptOptions& o) {
  std::ifstream in(o.file, std::ios::binary);
  if (!in) {
    std::cerr << "quillmere script: cannot read " << o.file << "\n";
    return 2;
  }
  std::ostringstream code;
  code << in.rdbuf();

  auto player = o.settings.MakePlayer();
  if (!LoadFirstScene(*player)) return 1;
  if (AssetsManager::AssetsMgr* assets = AssetsManager::AssetsMgr::Instance()) assets->Startup(false);

  int exitCode = 0;
  try {
    LuaVM::luaEnv().DoString(code.str(), o.file);
  } catch (const engine::lua::LuaError& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    exitCode = 1;
  }
  if (exitCode == 0) RunFrames(*player, o.frames, o.fps);
  std::cout.flush();
  player->Shutdown();
  return exitCode;
}

}  // namespace

std::function<int()> AddScriptCommand(CLI::App& app) {
  auto o = std::make_shared<ScriptOptions>();
  CLI::App* cmd = app.add_subcommand(
      "script",
      "Run a Lua file in the client: the start-up without the update, the file as a chunk in the global "
      "environment, then frames until Main.Quit or --frames (exit code 1 on a Lua error in the file)");
  o->settings.AddOptions(*cmd);
  cmd->add_option("FILE", o->file, "The Lua file to run")->required();
  cmd->add_option("--frames", o->frames, "Stop after this many frames (0: run until Main.Quit)")->capture_default_str();
  cmd->add_option("--fps", o->fps, "Frames per second (0: back to back)")->capture_default_str();
  return [o]() { return Run(*o); };
}

}  // namespace host
