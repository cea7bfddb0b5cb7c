/*
 * Drives the content update from the command line by running player frames until the update
 * manager reports an end. Callbacks registered on the manager answer its update question, print
 * progress and record the result, while a hook calls the manager's Update in each frame. The loop
 * also ends on an app update, a quit request or a stop signal, and each way out maps to an exit
 * code. The player must have its first scene loaded before the update starts.
 */
#include "host/player/UpdateCommand.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/net/WebRequestPump.h"
#include "lua/LuaVM.h"

namespace host {
namespace {

using namespace AssetsManager::AssetsUpdate;
using Manifests::AssetItem;

// Lies outside the update result numbers, which the help text lists up to 8, so a calling script
// can tell the two apart.
constexpr int kExitAppUpdate = 10;

// A termination request (SIGTERM, SIGINT, SIGHUP) stops the update between two frames, so the
// download's temporary files are removed before the process ends.
volatile std::sig_atomic_t gStopSignal = 0;
// Only stores the number, since little else is allowed inside a signal handler; the frame loop
// reads it between frames.
extern "C" void OnStopSignal(int signo) { gStopSignal = signo; }

// Holds the three handlers for the length of a scope and puts the previous ones back on every way
// out, early returns included. The constructor clears the flag first, so a signal from an earlier
// run cannot stop this one.
class StopSignals {
 public:
  StopSignals() {
    gStopSignal = 0;
    for (int s : kSignals) previous_[Index(s)] = std::signal(s, OnStopSignal);
  }
  ~StopSignals() {
    for (int s : kSignals) std::signal(s, previous_[Index(s)]);
  }

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  static size_t Index(int s) { return s == SIGTERM ? 0 : s == SIGINT ? 1 : 2; }
  void (*previous_[3])(int) = {};
};

// Only the first character counts, so "yes" and "Y" agree. An empty line or the end of input means
// no, which keeps a run without a terminal from downloading unasked.
bool AskYesNo(const std::string& question) {
  std::cout << question << " [y/N] " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

// A null list, a null module or a module without assets adds nothing to the total.
int64_t PlanBytes(const AssetsUpdateMgr::ModuleList* modules) {
  int64_t total = 0;
  if (!modules) return 0;
  for (const auto& m : *modules) {
    if (!m) continue;
    if (auto items = m->assets()) total += AssetItem::GetUpdateSize(*items);
  }
  return total;
}

size_t PlanEntries(const AssetsUpdateMgr::ModuleList* modules) {
  size_t n = 0;
  if (!modules) return 0;
  for (const auto& m : *modules)
    if (m) {
      if (auto items = m->assets()) n += items->size();
    }
  return n;
}

}  // namespace

// The callbacks run inside this function's frames and share its locals: onCompleted or an accepted
// app update sets the flag that ends the loop. Every return after the hook is added removes it
// first.
int RunHeadlessUpdate(engine::Player& player, int answer, int concurrency, bool quiet, bool stats, bool resume) {
  auto& mgr = AssetsUpdateMgr::Instance();
  mgr.maxConcurrentDownloads = concurrency < 1 ? 1 : concurrency;
  mgr.resumeDownloads = resume;
  bool completed = false;
  bool appUpdate = false;
  size_t plannedEntries = 0;
  ECompleteResult result = ECompleteResult::Unknown;
  std::string lastLine;

  mgr.onCheckUpdateInfo.Add([&](EUpdateType type, bool hasUpdate, const AssetsUpdateMgr::ModuleList* modules) {
    if (!hasUpdate) {
      if (type == EUpdateType::Assets) std::cout << "Content is up to date.\n";
      return;
    }
    if (type == EUpdateType::App) {
      std::cout << "A new app version is required.\n";
      // An answer of 0 fails both tests and declines without a prompt; only a negative answer
      // reaches the terminal question.
      const bool go = answer == 1 || (answer < 0 && AskYesNo("Open the app package download?"));
      if (!go) {
        mgr.userAction = EUserAction::Cancel;
        return;
      }
      mgr.userAction = EUserAction::Update;
      Tasks::AppUpdate::OpenAppStore();
      const auto& urls = player.application().openedUrls();
      if (!urls.empty()) std::cout << "App package: " << urls.back() << "\n";
      // Ends the loop after the current frame, as the rest of this update happens outside the
      // player.
      appUpdate = true;
      return;
    }
    plannedEntries = PlanEntries(modules);
    const double mb = static_cast<double>(PlanBytes(modules)) / 1048576.0;
    char text[160];
    std::snprintf(text, sizeof text, "Content update: %zu entries in %zu modules, %.2f MB", PlanEntries(modules),
                  modules ? modules->size() : 0, mb);
    std::cout << text << "\n";
    const bool go = answer == 1 || (answer < 0 && AskYesNo("Download it now?"));
    mgr.userAction = go ? EUserAction::Update : EUserAction::Cancel;
  });
  // Progress lines at most a few times per second; the final line always.
  constexpr auto kProgressInterval = std::chrono::milliseconds(250);
  std::chrono::steady_clock::time_point lastPrinted{};
  mgr.onProcess.Add([&](const std::string& task, EUpdateResult r, float progress, float speed, const std::string& msg) {
    if (quiet) return;
    char text[200];
    if (r == EUpdateResult::Processing) {
      const auto now = std::chrono::steady_clock::now();
      // Only Processing lines are held back; other results skip this test, so a final message is
      // not lost to the interval.
      if (now - lastPrinted < kProgressInterval) return;
      lastPrinted = now;
      // Rounding down keeps 100% for real completion: a progress of 0.999 prints as 99%.
      std::snprintf(text, sizeof text, "%s %3d%% %.2f MB/s", task.c_str(), static_cast<int>(std::floor(progress * 100)),
                    speed / 1048576.0);
    } else {
      std::snprintf(text, sizeof text, "%s %s", task.c_str(), msg.c_str());
    }
    if (text != lastLine) std::cout << text << "\n";
    lastLine = text;
  });
  mgr.onCompleted.Add([&](ECompleteResult cr) {
    completed = true;
    result = cr;
  });

  const uint64_t firstFrame = player.time().frameCount();
  const auto gcBefore = LuaVM::HasEnv() ? LuaVM::luaEnv().gcStats() : engine::lua::LuaEnv::GcStats{};
  const int hook = player.AddHook(engine::FramePhase::Early, [] { AssetsUpdateMgr::Instance().Update(); });
  mgr.StartupDefaultTaskLink();
  // With no update started and none already complete, no completion might ever arrive to end the
  // loop below, so it gives up here with Unknown.
  if (!mgr.isStartUpdate() && !mgr.assetUpdateComplete()) {
    player.RemoveHook(hook);
    return static_cast<int>(ECompleteResult::Unknown);
  }
  auto& pump = engine::net::WebRequestPump::Of(player);
  StopSignals signals;
  while (!completed && !appUpdate && !player.application().quitRequested() && !gStopSignal) {
    player.RunFrame();
    // Back to back while transfers run, waiting in the transfer poll instead of spinning.
    pump.WaitForActivity(pump.active() > 0 ? 20 : 1);
  }
  // Removed before UnInit below, so no later frame can call Update on a manager that has been
  // taken down.
  player.RemoveHook(hook);
  if (const int signo = gStopSignal) {
    mgr.UnInit();  // the running task goes, and its temporary files with it
    std::cout << "Update stopped by signal " << signo << ".\n" << std::flush;
    // Follows the shell convention for a process ended by a signal: SIGINT (2) gives 130 and
    // SIGTERM (15) gives 143.
    return 128 + signo;
  }
  // Checked before the result is printed, because the loop may have ended without onCompleted and
  // the result would then still be Unknown. A quit request before completion does report Unknown.
  if (appUpdate) return kExitAppUpdate;
  std::cout << "Update result: " << static_cast<int>(result) << "\n";
  if (stats) {
    const auto gc = LuaVM::HasEnv() ? LuaVM::luaEnv().gcStats() : engine::lua::LuaEnv::GcStats{};
    // The collector's counters run on from before the update, so the earlier reading is subtracted
    // to leave only the steps taken since then.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(gc.stepTime - gcBefore.stepTime).count();
    std::cout << "Update stats: " << player.time().frameCount() - firstFrame << " frames, " << plannedEntries
              << " entries planned, " << gc.steps - gcBefore.steps << " Lua collector steps taking " << us << " us\n";
  }
  return static_cast<int>(result);
}

std::function<int()> AddUpdateCommand(CLI::App& app) {
  // The option values are shared pointers because parsing fills them after this function has
  // returned; the returned closure holds copies of the pointers and so keeps the values alive.
  auto settings = std::make_shared<PlayerSettings>();
  auto yes = std::make_shared<bool>(false);
  auto no = std::make_shared<bool>(false);
  auto quiet = std::make_shared<bool>(false);
  auto concurrency = std::make_shared<int>(1);
  auto stats = std::make_shared<bool>(false);
  auto noResume = std::make_shared<bool>(false);
  auto stallTimeout = std::make_shared<float>(AssetsUpdateMgr::kDefaultStallTimeoutSeconds);
  CLI::App* cmd = app.add_subcommand(
      "update",
      "Run the start-up's content update without the UI; the exit code is the result number "
      "(0 success, 1 network error, ... 7 user cancel, 8 unknown; 10 app update required)");
  settings->AddOptions(*cmd);
  auto* y = cmd->add_flag("--yes", *yes, "Answer yes to the update question");
  auto* n = cmd->add_flag("--no", *no, "Answer no to the update question");
  y->excludes(n);
  cmd->add_flag("--quiet", *quiet, "Print no progress lines");
  cmd->add_flag("--stats", *stats, "End with the frames taken, the entries planned and the Lua collector's steps");
  cmd->add_option("--concurrency", *concurrency, "Files downloaded at once")->capture_default_str()->check(CLI::Range(1, 64));
  cmd->add_flag("--no-resume", *noResume,
                "Fetch every file from its first byte: no range requests, and no partial file kept for the next run");
  cmd->add_option("--stall-timeout", *stallTimeout,
                  "Seconds without a byte after which a transfer counts as stalled (a content file is then tried again)")
      ->capture_default_str()
      ->check(CLI::Range(1.0f, 600.0f));
  return [=]() {
    auto player = settings->MakePlayer();
    if (!LoadFirstScene(*player, false)) return static_cast<int>(ECompleteResult::Unknown);
    AssetsUpdateMgr::Instance().stallTimeoutSeconds = *stallTimeout;
    // Turns the two flags into one answer: --yes gives 1, --no gives 0 and neither gives -1, which
    // asks. The parser rejects both together.
    const int code = RunHeadlessUpdate(*player, *yes ? 1 : (*no ? 0 : -1), *concurrency, *quiet, *stats, !*noResume);
    player->Shutdown();
    return code;
  };
}

}  // namespace host
