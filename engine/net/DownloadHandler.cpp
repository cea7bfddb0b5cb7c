#include "engine/net/DownloadHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine::net {

bool DownloadHandlerBuffer::Begin() {
  data_.clear();
  return true;
}

bool DownloadHandlerBuffer::Receive(const char* data, size_t size) {
  data_.append(data, size);
  return true;
}

DownloadHandlerFile::~DownloadHandlerFile() {
  if (fd_ >= 0) ::close(fd_);
}

void DownloadHandlerFile::Fail(std::string_view what, int err) {
  error_ = std::string(what) + " " + path_.string() + ": " + std::strerror(err);
}

// Owner-only, and never through a symbolic link at the path (a planted link would send the body
// elsewhere).
int DownloadHandlerFile::Create() {
  if (folder_) return folder_->CreateFile(path_.filename().string());
  return ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void DownloadHandlerFile::Remove() {
  if (folder_) {
    ::unlinkat(folder_->fd(), path_.filename().c_str(), 0);
    return;
  }
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

bool DownloadHandlerFile::Begin() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  written_ = 0;
  error_.clear();
  fd_ = Create();
  if (fd_ < 0) {
    Fail("Cannot create", errno);
    return false;
  }
  opened_ = true;
  return true;
}

bool DownloadHandlerFile::Receive(const char* data, size_t size) {
  if (fd_ < 0) {
    error_ = "File " + path_.string() + " is not open";
    return false;
  }
  // Straight to the file: the transfer's chunks are large already.
  if (!engine::FolderHandle::WriteAll(fd_, data, size)) {
    Fail("Cannot write", errno);
    return false;
  }
  written_ += size;
  return true;
}

bool DownloadHandlerFile::End(bool success) {
  bool ok = true;
  if (fd_ >= 0) {
    const bool closed = ::close(fd_) == 0;
    const int closeErr = errno;
    fd_ = -1;
    if (success && !closed) {
      Fail("Cannot write", closeErr);
      ok = false;
    }
  }
  if ((!success || !ok) && removeFileOnFailure && opened_) Remove();
  return ok;
}

}  // namespace engine::net
