/*
 * Points the process's standard error at a file named after its pid and keeps a duplicate of the
 * old descriptor to put back. The log is flushed before each switch, so queued lines reach the
 * destination they were meant for.
 */
#include "support/StderrFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "engine/app/Log.h"

namespace tests {

StderrFile::StderrFile()
    : path_(std::filesystem::temp_directory_path() / ("quillmere-log-" + std::to_string(::getpid()) + ".txt")) {
  engine::Log::Flush();
  saved_ = ::dup(STDERR_FILENO);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrFile::~StderrFile() {
  Restore();
  std::filesystem::remove(path_);
}

void StderrFile::Restore() {
  // A negative saved_ means already restored, so the destructor does nothing after an explicit
  // Restore.
  if (saved_ < 0) return;
  engine::Log::Flush();
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

std::vector<std::string> StderrFile::Lines() const {
  std::ifstream in(path_);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // Finds the second "] ": in "[12:00] [info] hello" it is at 13, so the text starts at 15. A
    // line without two such marks is kept whole.
    const size_t at = line.find("] ", line.find("] ") + 2);
    out.push_back(at == std::string::npos ? line : line.substr(at + 2));
  }
  return out;
}

}  // namespace tests
