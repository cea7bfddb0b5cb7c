/*
 * Collects a response body chunk by chunk, in a string or in a file. For the file, Begin opens it,
 * Receive appends through stdio's buffer, and End flushes, closes and decides whether the file
 * stays.
 */
#include "engine/net/DownloadHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  if (file_) std::fclose(file_);
}

void DownloadHandlerFile::Fail(std::string_view what, int err) {
  error_ = std::string(what) + " " + path_.string() + ": " + std::strerror(err);
}

// Can be called again on the same handler: a file still open is closed and the count and error
// start over.
bool DownloadHandlerFile::Begin() {
  if (file_) std::fclose(file_);
  written_ = 0;
  error_.clear();
  // Owner-only, and never through a symbolic link at the path (a planted link would send the
  // body elsewhere).
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Fail("Cannot create", errno);
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    Fail("Cannot create", err);
    return false;
  }
  opened_ = true;
  return true;
}

bool DownloadHandlerFile::Receive(const char* data, size_t size) {
  if (!file_) {
    error_ = "File " + path_.string() + " is not open";
    return false;
  }
  if (std::fwrite(data, 1, size, file_) != size) {
    Fail("Cannot write", errno);
    return false;
  }
  written_ += size;
  return true;
}

bool DownloadHandlerFile::End(bool success) {
  bool ok = true;
  if (file_) {
    // Buffered data may meet a full disk only here, so a transfer whose writes all succeeded can
    // still fail at flush or close.
    const bool flushed = std::fflush(file_) == 0;
    const int flushErr = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeErr = errno;
    file_ = nullptr;
    if (success && (!flushed || !closed)) {
      Fail("Cannot write", flushed ? closeErr : flushErr);
      ok = false;
    }
  }
  // With opened_ false the path was never opened by this handler, so whatever stands there is left
  // alone.
  if ((!success || !ok) && removeFileOnFailure && opened_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  return ok;
}

}  // namespace engine::net
