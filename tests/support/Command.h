// Runs a program of the build as a person would, for tests of the command-line hosts.
#pragma once

#include <string>

namespace tests {

struct CommandResult {
  int status = -1;     // the exit code, -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

CommandResult RunCommand(const std::string& commandLine);

// The built `quillmere` player.
std::string PlayerBinary();

}  // namespace tests
