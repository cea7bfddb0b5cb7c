/*
 * Implements file creation, naming and writing relative to an open folder descriptor, reporting
 * failures through errno. An unnamed file is meant to be created, written in full, then linked.
 */
#include "engine/util/FolderHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace engine {

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FolderHandle::CreateFile(const std::string& name) const {
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(fd_, name.c_str(), kFlags, 0600);
  // O_EXCL makes an existing name fail with EEXIST, so it is unlinked and creation tried once
  // more. If the name is taken again in between, the caller gets that error.
  if (fd < 0 && errno == EEXIST && ::unlinkat(fd_, name.c_str(), 0) == 0) fd = ::openat(fd_, name.c_str(), kFlags, 0600);
  return fd;
}

int FolderHandle::CreateUnnamedFile() const {
#ifdef O_TMPFILE
  return ::openat(fd_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
#else
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool FolderHandle::LinkFile(int fd, const std::string& name) const {
#ifdef AT_EMPTY_PATH
  // By the descriptor itself where the process may; otherwise by its /proc name, which links the
  // open file (not a path looked up again).
  if (::linkat(fd, "", fd_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
#endif
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to reach the open file.
  return ::linkat(AT_FDCWD, self.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool FolderHandle::WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write sets no errno, so one is supplied.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine
