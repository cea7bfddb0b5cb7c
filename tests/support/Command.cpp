/*
 * Runs a shell command line for the tests and collects its output and exit code.
 */
#include "support/Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace tests {

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult r;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int status = pclose(pipe);
  // Death by a signal leaves no exit code, hence -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string PlayerBinary() { return std::string(QM_BINARY_DIR) + "/bin/quillmere"; }

}  // namespace tests
