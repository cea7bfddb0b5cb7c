// quillmere demo: the whole client against the demo's server content, in one process.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace host {

// Adds the "demo" sub-command; the returned function runs it and gives the exit code.
std::function<int()> AddDemoCommand(CLI::App& app);

}  // namespace host
