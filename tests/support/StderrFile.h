// Standard error sent to a file of its own while the object lives, so a test reads back what the
// log thread wrote (not what a capture records).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tests {

class StderrFile {
 public:
  StderrFile();
  ~StderrFile();
  StderrFile(const StderrFile&) = delete;
  StderrFile& operator=(const StderrFile&) = delete;

  // Puts the old standard error back (after writing what is queued).
  void Restore();
  // The texts of the lines written so far (after the "[time] [level] " prefix).
  std::vector<std::string> Lines() const;

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

}  // namespace tests
