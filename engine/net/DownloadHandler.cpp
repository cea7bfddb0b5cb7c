/*
 * Receives a response body into memory or straight into a file, and parses the headers needed to
 * continue a partial download. For a file, Begin opens the descriptor, OnResponse decides where
 * the body goes, Receive writes at the descriptor's current position, and End closes it and may
 * remove the file. These steps share the descriptor and the pair offset_ and written_, whose sum
 * is the size of the file. A failing step leaves its reason in error_ and returns false.
 */
#include "engine/net/DownloadHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine::net {

// The returned view points into the header list, so it must not outlive the list or a change to
// it.
std::string_view HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // Sizes are compared first, since std::equal reads as many characters of name as key has. The
    // casts to unsigned char are needed because tolower is undefined for negative char values.
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        }))
      return value;
  }
  return {};
}

int64_t ContentRangeStart(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  // Requires at least one character after the unit, which also keeps the loop below inside the
  // value.
  if (value.size() <= kUnit.size()) return -1;
  for (size_t i = 0; i < kUnit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != kUnit[i]) return -1;
  value.remove_prefix(kUnit.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  int64_t start = -1;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
  if (ec != std::errc() || start < 0 || end == value.data() + value.size() || *end != '-') return -1;
  return start;
}

bool DownloadHandlerBuffer::Begin() {
  // Drops the body of an earlier run, so a handler that is begun again does not append to it.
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
  // With a held folder only the last part of the path is used, so the file lands in that folder
  // whatever the rest of the path says.
  if (folder_) return folder_->CreateFile(path_.filename().string());
  return ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int DownloadHandlerFile::OpenPartial() {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  const int fd = folder_ ? ::openat(folder_->fd(), path_.filename().c_str(), kFlags) : ::open(path_.c_str(), kFlags);
  if (fd < 0) {
    Fail("Cannot continue", errno);
    return -1;
  }
  // Only a regular file of one name is cut to its first N bytes (another name's bytes stay).
  struct stat st {};
  // The checks use the open descriptor, so they describe the very file that is then cut. The size
  // test matters because ftruncate would otherwise lengthen a short file with zeros: with
  // resumeFrom 800, a 1000-byte file is cut to 800, while a 500-byte one is refused. The seek puts
  // the next write right after the kept bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      static_cast<uint64_t>(st.st_size) >= resumeFrom && ::ftruncate(fd, static_cast<off_t>(resumeFrom)) == 0 &&
      ::lseek(fd, 0, SEEK_END) >= 0)
    return fd;
  ::close(fd);
  error_ = "Cannot continue " + path_.string() + " after " + std::to_string(resumeFrom) +
           " bytes: it is no single regular file that long";
  return -1;
}

void DownloadHandlerFile::Remove() {
  if (folder_) {
    ::unlinkat(folder_->fd(), path_.filename().c_str(), 0);
    return;
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing; the result is ignored, as it is
  // for unlinkat above.
  std::filesystem::remove(path_, ec);
}

bool DownloadHandlerFile::Begin() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  written_ = 0;
  offset_ = resumeFrom;
  resumed_ = Resume::None;
  skipBody_ = false;
  error_.clear();
  if (resumeFrom > 0) {
    fd_ = OpenPartial();
    // OpenPartial has already set error_, so no message is added here.
    if (fd_ < 0) return false;
  } else {
    fd_ = Create();
    if (fd_ < 0) {
      Fail("Cannot create", errno);
      return false;
    }
  }
  opened_ = true;
  return true;
}

bool DownloadHandlerFile::OnResponse(long status, const HeaderList& headers) {
  if (resumeFrom == 0) return true;
  // Must be tested before the restart below, or an error status would empty the partial file.
  if (status >= 300) {
    skipBody_ = true;  // an error page is no part of the file
    return true;
  }
  if (status == 206) {
    const std::string_view range = HeaderValue(headers, "Content-Range");
    // A missing or malformed header parses as -1, which cannot match the positive resumeFrom, so
    // such a 206 is refused too. The quoted header text is capped at 80 characters.
    if (ContentRangeStart(range) != static_cast<int64_t>(resumeFrom)) {
      resumed_ = Resume::RangeRefused;
      error_ = "The range \"" + std::string(range.substr(0, 80)) + "\" does not continue " + path_.string() +
               " after " + std::to_string(resumeFrom) + " bytes";
      return false;
    }
    resumed_ = Resume::Appended;
    return true;
  }
  // The whole file came instead (a server without ranges, or a file that changed): start over.
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    Fail("Cannot restart", errno);
    return false;
  }
  offset_ = 0;
  resumed_ = Resume::Restarted;
  return true;
}

bool DownloadHandlerFile::Receive(const char* data, size_t size) {
  // Reports success so that the transfer runs on to its end; skipped bytes are not counted in
  // written_.
  if (skipBody_) return true;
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
    // Saved at once, because later calls may overwrite errno.
    const int closeErr = errno;
    fd_ = -1;
    // A close error can mean that written data did not reach the file, so it turns a successful
    // transfer into a failed one. After a transfer that failed anyway, the earlier error text is
    // kept.
    if (success && !closed) {
      Fail("Cannot write", closeErr);
      ok = false;
    }
  }
  if ((!success || !ok) && removeFileOnFailure && opened_) Remove();
  return ok;
}

}  // namespace engine::net
