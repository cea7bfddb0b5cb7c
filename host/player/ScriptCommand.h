// quillmere script FILE.lua: runs a Lua file in the client for script authors.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace host {

// Adds the "script" sub-command; the returned function runs it and gives the exit code.
std::function<int()> AddScriptCommand(CLI::App& app);

}  // namespace host
