#include "engine/net/DownloadHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace engine::net {

std::string_view HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        }))
      return value;
  }
  return {};
}

int64_t ContentRangeStart(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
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

bool DownloadHandlerFile::Begin() {
  if (file_) std::fclose(file_);
  written_ = 0;
  offset_ = resumeFrom;
  resumed_ = Resume::None;
  skipBody_ = false;
  error_.clear();
  // Owner-only, and never through a symbolic link at the path (a planted link would send the
  // body elsewhere). A partial file to continue must be there already.
  const int flags = resumeFrom > 0 ? O_WRONLY | O_NOFOLLOW | O_CLOEXEC
                                   : O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path_.c_str(), flags, 0600);
  if (fd < 0) {
    Fail(resumeFrom > 0 ? "Cannot continue" : "Cannot create", errno);
    return false;
  }
  if (resumeFrom > 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < resumeFrom ||
        ::ftruncate(fd, static_cast<off_t>(resumeFrom)) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
      const int err = errno;
      ::close(fd);
      error_ = "Cannot continue " + path_.string() + " after " + std::to_string(resumeFrom) + " bytes" +
               (err ? std::string(": ") + std::strerror(err) : std::string(": the file is shorter"));
      return false;
    }
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int err = errno;
    ::close(fd);
    Fail("Cannot create", err);
    return false;
  }
  opened_ = true;
  return true;
}

bool DownloadHandlerFile::OnResponse(long status, const HeaderList& headers) {
  if (resumeFrom == 0) return true;
  if (status >= 300) {
    skipBody_ = true;  // an error page is no part of the file
    return true;
  }
  if (status == 206) {
    const std::string_view range = HeaderValue(headers, "Content-Range");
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
  if (!file_ || std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    Fail("Cannot restart", errno);
    return false;
  }
  offset_ = 0;
  resumed_ = Resume::Restarted;
  return true;
}

bool DownloadHandlerFile::Receive(const char* data, size_t size) {
  if (skipBody_) return true;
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
  if ((!success || !ok) && removeFileOnFailure && opened_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  return ok;
}

}  // namespace engine::net
