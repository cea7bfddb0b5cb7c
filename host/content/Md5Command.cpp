// quillmere-content md5 FILE...: size and MD5 of files, as the update checks them. A path that
// cannot be hashed is reported with what is wrong with it (missing, a folder, not a regular file,
// not readable) and makes the exit code 1; the other files are still hashed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/Utility.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

// Why `path` cannot be hashed, or empty when it can be opened for reading as a regular file.
std::string Problem(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      struct stat link{};
      return ::lstat(path.c_str(), &link) == 0 ? "a symbolic link to nothing" : "no such file";
    }
    return std::string("cannot be examined: ") + std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace

CommandRun AddMd5Command(CLI::App& app) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* cmd = app.add_subcommand("md5", "Print MD5  SIZE  PATH for each file");
  cmd->add_option("files", *files, "Files to hash")->required();
  return [files]() {
    int status = 0;
    for (const auto& path : *files) {
      if (const std::string problem = Problem(path); !problem.empty()) {
        std::cerr << "quillmere-content md5: " << path << ": " << problem << "\n";
        status = 1;
        continue;
      }
      int64_t size = 0;
      std::string md5;
      bool ok = false;
      std::string reason = "cannot be read";
      try {
        ok = AssetsManager::Utility::GetFileInfo(path, size, md5);
      } catch (const std::exception& e) {
        reason = std::string("cannot be read: ") + e.what();
      }
      if (!ok) {
        std::cerr << "quillmere-content md5: " << path << ": " << reason << "\n";
        status = 1;
        continue;
      }
      std::cout << md5 << "  " << size << "  " << path << "\n";
    }
    return status;
  };
}

}  // namespace host::content
