/*
 * Keeps a running game editable through two pollers meant to be called between frames. The console
 * gathers bytes into whole lines and hands each to a small Lua wrapper chunk, so a script error
 * comes back as text. The watch compares each module file with its last seen time and size,
 * reloads the changed modules, then closes the panels that run them. Reopening waits for a later
 * poll, so the watch must keep being polled until the closes have finished.
 */
#include "host/player/ScriptDevLoop.h"

#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/app/Log.h"
#include "engine/lua/LuaEnv.h"
#include "lua/LuaVM.h"
#include "lua/behaviours/LuaBehaviour.h"
#include "ui/UICfg.h"
#include "ui/UIMgr.h"

namespace host {
namespace {

// Runs one console line: as an expression when it is one, else as a statement; the results come
// back as one tab-separated text.
constexpr const char* kConsoleChunk = R"(
local line = ...
local fn = load("return " .. line, "=console", "t")
if not fn then
  local err
  fn, err = load(line, "=console", "t")
  if not fn then return false, err end
end
local res = table.pack(pcall(fn))
if not res[1] then return false, tostring(res[2]) end
local out = {}
for i = 2, res.n do out[#out + 1] = tostring(res[i]) end
return true, table.concat(out, "\t")
)";

}  // namespace

void LuaConsole::Poll() {
  while (!ended_) {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout keeps the frame loop from waiting here. POLLHUP is let through so that a
    // closed pipe reaches the read, which then reports the end of input.
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;  // end of input: the game goes on without a console
      if (!pending_.empty()) RunLine(pending_);
      pending_.clear();
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    // One read may hold several lines or part of one: after "a=1\r\nb" the line "a=1" runs and "b"
    // stays pending until its newline or the end of input.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      RunLine(line);
    }
  }
}

void LuaConsole::RunLine(const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  try {
    engine::lua::LuaFunction run = LuaVM::luaEnv().Load(kConsoleChunk, "=console");
    auto [ok, text] = run.Call<std::tuple<bool, std::optional<std::string>>>(line);
    if (ok) {
      if (text && !text->empty()) std::cout << *text << "\n";
      std::cout.flush();
    } else {
      std::cerr << "console: " << text.value_or("error") << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "console: " << e.what() << "\n";
  }
}

bool ModuleWatch::Look(const std::string& file, Seen& seen) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return false;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  seen = Seen{time, size};
  return true;
}

void ModuleWatch::Poll() {
  // Panels closed for a reload open again once their close has finished.
  if (UIMgr* ui = UIMgr::Instance()) {
    // Runs on each poll, ahead of the quarter-second limit below, so a panel opens on the first
    // poll that finds it closed.
    for (auto it = reopen_.begin(); it != reopen_.end();) {
      if (ui->IsOpen(*it)) {
        ++it;
        continue;
      }
      engine::Log::Info("Reopened the panel {0} with its new script", *it);
      ui->Open(*it);
      it = reopen_.erase(it);
    }
  }

  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(250);

  std::vector<std::string> changed;
  for (const auto& [module, file] : LuaVM::scriptFiles()) {
    Seen current;
    if (!Look(file, current)) continue;  // gone for now: a save in progress, or deleted
    // The first sighting only records a baseline; a reload needs a later difference.
    auto [it, first] = seen_.try_emplace(module, current);
    if (first) continue;
    if (it->second.time != current.time || it->second.size != current.size) {
      // Stored before the reload is tried, so a module that fails to load is not retried until its
      // file changes again.
      it->second = current;
      changed.push_back(module);
    }
  }
  for (const std::string& module : changed) {
    const std::string file = LuaVM::scriptFiles().at(module);
    const std::string error = LuaVM::ReloadModule(module);
    if (!error.empty()) {
      engine::Log::Error("Could not reload the Lua module {0} from {1}; its old code keeps running: {2}", module,
                         file, error);
      continue;
    }
    engine::Log::Info("Reloaded the Lua module {0} from {1}", module, file);
    ReopenPanelsOf(module);
  }
}

void ModuleWatch::ReopenPanelsOf(const std::string& module) {
  UIMgr* ui = UIMgr::Instance();
  if (!ui) return;
  // Names are gathered before any Close, so the stack is not walked while panels are being closed.
  std::vector<std::string> panels;
  for (const auto& cfg : ui->uiStack()) {
    engine::SceneObject* go = cfg->instance.get();
    if (!go) continue;
    for (LuaBehaviour* script : go->GetComponents<LuaBehaviour>())
      if (script->luaFile == module) {
        panels.push_back(cfg->name);
        break;
      }
  }
  for (const std::string& name : panels) {
    ui->Close(name);
    reopen_.insert(name);
  }
}

}  // namespace host
