// A folder held open by its descriptor. Files are made, renamed and removed in it by name
// (openat, renameat, unlinkat), so the path that led to it is looked up once: a folder swapped
// for a link on that path afterwards cannot redirect them. Usable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace engine {

class FolderHandle {
 public:
  // Takes the descriptor (closed with the handle); path is what messages call the folder.
  FolderHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // A new owner-only file `name` in the folder, open for reading and writing: one call when the
  // name is free; whatever was at it (a file, a link, a second name of another file) is removed
  // first, never followed and never truncated in place. -1 with errno on failure.
  int CreateFile(const std::string& name) const;

  // A new owner-only file in the folder that has no name yet (O_TMPFILE), open for reading and
  // writing: it costs the folder nothing until LinkFile names it, and it vanishes with its last
  // descriptor if it never is. -1 with errno where the file system cannot make one.
  int CreateUnnamedFile() const;
  // Gives the unnamed file `fd` the name `name` in the folder, in one step: it appears complete or
  // not at all. False with errno on failure (EEXIST: the name is taken, by anything; it is never
  // replaced or followed).
  bool LinkFile(int fd, const std::string& name) const;

  // Writes all of `size` bytes to `fd`; false with errno on failure.
  static bool WriteAll(int fd, const char* data, size_t size);

 private:
  int fd_;
  std::string path_;
};

}  // namespace engine
