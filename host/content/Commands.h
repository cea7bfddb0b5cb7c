// Sub-commands of quillmere-content. Each command file adds its own sub-command to the app and
// returns the function to run when that sub-command was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace host::content {

using CommandRun = std::function<int()>;

CommandRun AddMd5Command(CLI::App& app);
CommandRun AddDiffCommand(CLI::App& app);
CommandRun AddVersionCommand(CLI::App& app);
CommandRun AddBundleCommand(CLI::App& app);
CommandRun AddEncryptLuaCommand(CLI::App& app);
CommandRun AddServeCommand(CLI::App& app);
CommandRun AddGameServerCommand(CLI::App& app);
CommandRun AddLuaApiCommand(CLI::App& app);
CommandRun AddKeygenCommand(CLI::App& app);
CommandRun AddSignCommand(CLI::App& app);
CommandRun AddVerifyCommand(CLI::App& app);

// Writes versionFile + ".sig", signed with the private key at keyPath; 0 on success, else the
// command's exit code (the reason printed).
int SignVersionFile(const std::string& keyPath, const std::string& versionFile);

}  // namespace host::content
