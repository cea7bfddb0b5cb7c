#include "AssetsManager/LocalFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace AssetsManager {
namespace {

// Folders held at most; past it the cache starts over (an update touches few folders).
constexpr size_t kMaxHeld = 256;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::shared_ptr<const engine::FolderHandle> LocalFolders::Root() {
  auto& root = held_[""];
  if (!root) {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open " + root_ + ": " + std::strerror(errno));
    root = std::make_shared<engine::FolderHandle>(fd, root_);
  }
  return root;
}

std::shared_ptr<const engine::FolderHandle> LocalFolders::Open(const std::string& file, bool make) {
  namespace fs = std::filesystem;
  // A folder held already, found by the text of its path below the root (held keys are
  // normalised paths, so an unusual spelling takes the long way below).
  std::string_view root(root_);
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (const std::string_view f(file); f.size() > root.size() + 1 && f.starts_with(root) && f[root.size()] == '/') {
    const std::string_view rest = f.substr(root.size() + 1);
    const size_t slash = rest.rfind('/');
    if (auto it = held_.find(std::string(slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash)));
        it != held_.end())
      return it->second;
  }
  // Below the root: the same test as every other write below it.
  const fs::path rootPath = fs::path(root_).lexically_normal();
  const fs::path relative = fs::path(file).lexically_normal().lexically_relative(rootPath);
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    throw std::runtime_error("Refusing " + file + ": it is not below " + rootPath.string());
  const fs::path folderPart = relative.parent_path();
  if (auto it = held_.find(folderPart.generic_string()); it != held_.end()) return it->second;
  if (held_.size() >= kMaxHeld) held_.clear();

  std::shared_ptr<const engine::FolderHandle> at = Root();
  std::string prefix;
  for (const fs::path& part : folderPart) {
    prefix += prefix.empty() ? part.generic_string() : "/" + part.generic_string();
    if (auto it = held_.find(prefix); it != held_.end()) {
      at = it->second;
      continue;
    }
    const std::string path = (rootPath / prefix).string();
    int fd = ::openat(at->fd(), part.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
      if (!make) return nullptr;
      // Owner-only, whatever the umask; made by someone else meanwhile is as good.
      if (::mkdirat(at->fd(), part.c_str(), 0700) == 0 || errno == EEXIST) {
        fd = ::openat(at->fd(), part.c_str(), kFolderFlags);
        if (fd >= 0) ::fchmod(fd, 0700);
      }
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ELOOP) throw std::runtime_error("Refusing " + file + ": " + path + " is a symbolic link");
      if (err == ENOTDIR) throw std::runtime_error("Refusing " + file + ": " + path + " is not a folder");
      throw std::runtime_error("Refusing " + file + ": cannot open " + path + ": " + std::strerror(err));
    }
    at = std::make_shared<engine::FolderHandle>(fd, path);
    held_[prefix] = at;
  }
  return at;
}

}  // namespace AssetsManager
