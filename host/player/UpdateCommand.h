// quillmere update: the start-up's content update without the UI.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

#include "host/player/PlayerSettings.h"

namespace host {

// Adds the "update" sub-command; the returned function runs it and gives the exit code.
std::function<int()> AddUpdateCommand(CLI::App& app);

// Runs the default update link on a player whose first scene is loaded. `answer` is the answer to
// the update question: 1 yes, 0 no, -1 ask on the terminal. With `stats`, a last line gives the
// frames the update took, the entries it planned and the Lua collector's steps in those frames
// (for benchmarks). `resume` is AssetsUpdateMgr::resumeDownloads. Returns the process exit code.
int RunHeadlessUpdate(engine::Player& player, int answer, int concurrency, bool quiet, bool stats = false,
                      bool resume = true);

}  // namespace host
