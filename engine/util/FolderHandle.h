// A folder held open by its descriptor. Files are made, renamed and removed in it by name
// (openat, renameat, unlinkat), so the path that led to it is looked up once: a folder swapped
// for a link on that path afterwards cannot redirect them.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>

namespace engine {

class FolderHandle {
 public:
  // Takes the descriptor (closed with the handle); path is what messages call the folder.
  FolderHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace engine
