// Where a web request puts the response body: in memory (DownloadHandlerBuffer) or streamed into
// a file as it arrives (DownloadHandlerFile). The request drives a handler on the main thread,
// from the web request pump: Begin when the request is sent, Receive for each chunk of the body,
// End once when the transfer is over (also after an error or an abort). Between Begin and the
// first chunk of each response, OnResponse hears its status and headers. A handler's calls come
// from inside the pump: they must not dispose or destroy the request they serve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/FolderHandle.h"

namespace engine::net {

// Response headers in arrival order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The value of the first header of that name (compared without case); empty if there is none.
std::string_view HeaderValue(const HeaderList& headers, std::string_view name);

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;

  // Prepares for a body. False when the handler cannot receive; error() says why and the request
  // fails without being transmitted.
  virtual bool Begin() { return true; }
  // One chunk of the body, in order. False stops the transfer; error() says why.
  virtual bool Receive(const char* data, size_t size) = 0;
  // The final response's status and headers (after redirects), once, before its first body byte,
  // or before End for a response without a body (status 0 for file:// reads). False stops the
  // transfer like a failing Receive.
  virtual bool OnResponse(long /*status*/, const HeaderList& /*headers*/) { return true; }
  // The transfer is over; success is true only for a completed transfer with a non-error status.
  // False when finishing fails (error() says why), which fails the request.
  virtual bool End(bool /*success*/) { return true; }

  // Why Begin, Receive or End failed; empty otherwise.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Keeps the body in memory.
class DownloadHandlerBuffer : public DownloadHandler {
 public:
  bool Begin() override;
  bool Receive(const char* data, size_t size) override;

  const std::string& data() const { return data_; }
  std::string_view text() const { return data_; }

 private:
  std::string data_;
};

// Streams the body into a file. The file is created (or truncated) when the request is sent, with
// owner-only permissions, and never through a symbolic link (a link at the path fails the
// request); its folder must exist. After a failed, aborted or HTTP-error transfer the partial file is removed,
// unless removeFileOnFailure is turned off, so a file at the path after a successful request is
// always the complete body. The file is open for reading too while it is written, so that what
// was written can be read back on another descriptor (fd()).
//
// Given a held folder, the file is made in it by name (the last part of `path`, which otherwise
// only names the file in messages), with no look-up of the folder's path: a new file, or whatever
// was at the name (a file, a link) removed first, never followed and never truncated in place (a
// hard link's other names keep their bytes).
//
// Continuing a partial file: with resumeFrom N above 0 the file at the name must exist, with at
// least N bytes and no other name (a hard link is refused); it is opened as it is (never through
// a link) and kept up to N, and the caller sends the request with "Range: bytes=N-" (and an
// If-Range validator). The response decides:
//   206 whose Content-Range starts at N   the body is appended after the N bytes (Appended);
//   206 starting elsewhere                the request fails (RangeRefused), the file is untouched;
//   any other success (200: the server    the file starts over from its first byte (Restarted);
//   ignored the range, or the validator
//   no longer matched)
//   an error status (416, 503, ...)       its body is not written; the N bytes stay as they were.
class DownloadHandlerFile : public DownloadHandler {
 public:
  explicit DownloadHandlerFile(std::filesystem::path path) : path_(std::move(path)) {}
  DownloadHandlerFile(std::filesystem::path path, std::shared_ptr<const engine::FolderHandle> folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  ~DownloadHandlerFile() override;
  DownloadHandlerFile(const DownloadHandlerFile&) = delete;
  DownloadHandlerFile& operator=(const DownloadHandlerFile&) = delete;

  bool removeFileOnFailure = true;
  // Bytes of an existing partial file to continue after (see above); 0: a new file.
  uint64_t resumeFrom = 0;

  enum class Resume { None, Appended, Restarted, RangeRefused };

  bool Begin() override;
  bool Receive(const char* data, size_t size) override;
  bool OnResponse(long status, const HeaderList& headers) override;
  bool End(bool success) override;

  const std::filesystem::path& path() const { return path_; }
  // Body bytes this request wrote.
  uint64_t written() const { return written_; }
  // What became of resumeFrom once the response came (None before, and without resumeFrom).
  Resume resumed() const { return resumed_; }
  // Where this request's body begins in the file: resumeFrom until a response restarts the file.
  uint64_t offset() const { return offset_; }
  // Bytes in the file now.
  uint64_t size() const { return offset_ + written_; }
  // The file's descriptor between Begin and End; -1 otherwise.
  int fd() const { return fd_; }

 private:
  void Fail(std::string_view what, int err);
  int Create();
  int OpenPartial();  // for resumeFrom: the partial file, cut to resumeFrom bytes
  void Remove();

  std::filesystem::path path_;
  std::shared_ptr<const engine::FolderHandle> folder_;
  int fd_ = -1;
  bool opened_ = false;  // this handler created the file (so it may remove it)
  bool skipBody_ = false;  // an error answer to a range request: the partial file stays as it was
  uint64_t written_ = 0;
  uint64_t offset_ = 0;
  Resume resumed_ = Resume::None;
};

// The first byte position of a Content-Range value ("bytes 100-199/200" gives 100); -1 when the
// value is no byte range.
int64_t ContentRangeStart(std::string_view value);

}  // namespace engine::net
