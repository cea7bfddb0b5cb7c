// quillmere script: the start-up without the content update (the bundle manager starts on the
// content already on the device), then the file runs as a chunk in the global environment, then
// frames run until Main.Quit or --frames. `print` writes to standard output; a Lua error in the
// file prints its message and traceback and the exit code is 1; so does an error logged anywhere
// while the game runs (a timer's or a panel's script, an unknown panel opened): the run stops
// after that frame with the error printed last, unless --keep-going. A path that is not a
// readable file is an error (exit code 2). Modules beside the file are found by `require`;
// --watch reloads changed modules, --console runs Lua lines from standard input.
#include "host/player/ScriptCommand.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "AssetsManager/AssetsMgr.h"
#include "engine/core/Player.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaError.h"
#include "engine/app/Log.h"
#include "host/player/PlayerSettings.h"
#include "host/player/ScriptDevLoop.h"
#include "lua/LuaVM.h"

namespace host {
namespace {

struct ScriptOptions {
  PlayerSettings settings;
  std::string file;
  uint64_t frames = 0;
  double fps = 60.0;
  size_t luaMemoryMiB = 0;
  bool keepGoing = false;
  bool watch = false;
  bool console = false;
};

// The file's text, or an error message. A first line starting with "#" (a "#!" line that makes
// the file an executable script) is skipped as the standalone interpreter does, keeping the line
// numbers of everything after it.
std::optional<std::string> ReadScript(const std::string& file, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = "cannot read " + file + ": no such file";
    return std::nullopt;
  }
  if (std::filesystem::is_directory(status)) {
    error = file + " is a directory, not a Lua file";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream code;
  if (in) code << in.rdbuf();
  if (!in || in.bad()) {
    error = "cannot read " + file;
    return std::nullopt;
  }
  std::string text = code.str();
  if (!text.empty() && text.front() == '#') text.erase(0, text.find('\n'));
  return text;
}

int Run(const ScriptOptions& o) {
  std::string error;
  const std::optional<std::string> code = ReadScript(o.file, error);
  if (!code) {
    std::cerr << "quillmere script: " << error << "\n";
    return 2;
  }

  // Errors logged while the file and the game run; without --keep-going the first ends the run.
  // Emptied every frame, so a long run keeps only one frame's lines.
  engine::LogCapture logged;
  std::string firstError;
  const auto sawError = [&] {
    if (firstError.empty()) {
      const std::vector<std::string> errors = logged.texts(engine::LogLevel::Error);
      if (!errors.empty()) firstError = errors.front();
    }
    logged.Clear();
    return !firstError.empty();
  };

  auto player = o.settings.MakePlayer();
  if (!LoadFirstScene(*player, false)) return 1;
  if (AssetsManager::AssetsMgr* assets = AssetsManager::AssetsMgr::Instance()) assets->Startup(false);

  if (o.luaMemoryMiB != 0) LuaVM::luaEnv().SetMemoryLimit(o.luaMemoryMiB * 1024 * 1024);
  LuaVM::AddScriptFolder(std::filesystem::absolute(o.file).parent_path().string());

  int exitCode = 0;
  try {
    LuaVM::luaEnv().DoString(*code, o.file);
  } catch (const engine::lua::LuaError& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    exitCode = 1;
  }
  if (exitCode == 0 && !(sawError() && !o.keepGoing)) {
    LuaConsole console(STDIN_FILENO);
    ModuleWatch watch;
    RunFrames(*player, o.frames, o.fps, [&] {
      if (o.watch) watch.Poll();
      if (o.console) console.Poll();
      return !(sawError() && !o.keepGoing);
    });
  }
  std::cout.flush();
  player->Shutdown();
  // Printed after the shutdown's own lines, so the reason is the last thing the author reads.
  if (exitCode == 0 && !firstError.empty() && !o.keepGoing) {
    engine::Log::Flush();
    std::cerr << "quillmere script: stopped on a logged error (--keep-going runs on): " << firstError << std::endl;
    exitCode = 1;
  }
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
  cmd->add_option("--lua-memory-limit", o->luaMemoryMiB,
                  "Cap on the Lua heap in MiB while the file runs (0: none); past it scripts get \"not enough memory\"")
      ->capture_default_str();
  cmd->add_flag("--keep-going", o->keepGoing,
                "Run on after an error is logged (by default the first one ends the run with exit code 1)");
  cmd->add_flag("--watch", o->watch,
                "Reload a Lua module whose file changes (panels of a changed script open again) without restarting; runs on past errors");
  cmd->add_flag("--console", o->console,
                "Run Lua lines read from standard input between frames and print their results; runs on past errors");
  return [o]() {
    // A session with a console or a watch goes on past errors: they are fixed while it runs.
    if (o->watch || o->console) o->keepGoing = true;
    return Run(*o);
  };
}

}  // namespace host
