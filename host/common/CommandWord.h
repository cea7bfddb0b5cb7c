// The first word of a command line of a program made of commands (`quillmere run`,
// `quillmere-content md5`): a missing or unknown command is named, with the list of commands.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace host {

// What is wrong with the command word of argv, or nothing when it names one of `app`'s commands
// (or is an option such as --help, which the parser judges).
inline std::optional<std::string> CheckCommandWord(const CLI::App& app, int argc, char** argv) {
  std::string list;
  for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
  const std::string program = app.get_name();
  const std::string help = " (" + program + " --help says more)";
  if (argc < 2) return program + ": give a command: " + list + help;
  const std::string word = argv[1];
  if (word.starts_with("-")) return std::nullopt;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (sub->check_name(word)) return std::nullopt;
  return program + ": \"" + word + "\" is not a command; the commands are " + list + help;
}

}  // namespace host
