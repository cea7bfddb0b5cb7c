// An HTTP(S) or file:// request, carried out by libcurl and polled once per frame.
//
//   auto request = std::make_unique<engine::net::WebRequest>(url, "POST");
//   request->SetBody(json);
//   request->SetRequestHeader("Content-Type", "application/json");
//   request->timeout = 15;
//   request->Send();
//   co_await request;                        // inside a component's coroutine
//   if (request->result() == engine::net::WebRequestResult::Success) Use(request->text());
//
// Frame rule. Sent requests are moved forward by the player's web request pump (WebRequestPump),
// which runs twice per frame on the main thread: in the early hooks, before any component, and in
// the late hooks, after LateUpdate, so that a request sent during a frame starts at once. Only the
// early pump publishes a completion: isDone(), result(), responseCode() and error() change there
// and nowhere else (Dispose() excepted, which finishes a request at once). So a request sent in
// frame N is done in frame N+1 at the earliest, and it reads the same from Update to LateUpdate of
// a frame; a transfer that ends between two frames is reported by the next frame's early pump.
// What arrives with the response (body bytes, downloadedBytes, progress, response headers) grows
// during either pump, before completion is published.
//
// Security: HTTPS peers are verified against the system's certificate store (peer and host name),
// always. caInfo names an extra CA bundle for the request, for private or test servers; it takes
// the place of the default bundle file while the system's certificate folder stays in use.
// Redirects are followed (at most 32) to http and https only; the schemes are http, https, file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Coroutine.h"
#include "engine/net/DownloadHandler.h"

namespace engine::net {

class WebRequestPump;

enum class WebRequestResult {
  InProgress,           // not sent yet, or running
  Success,              // complete, with a status below 400 (or a file read)
  ConnectionError,      // no complete response: refused, unreachable, TLS failure, time-out,
                        // stall, missing file, malformed address
  ProtocolError,        // a complete response with a status of 400 or above
  DataProcessingError,  // the download handler failed (for instance a file that cannot be written)
  Aborted,              // disposed, or the player shut down, before it finished
};

std::string_view ToString(WebRequestResult result);

namespace detail {
struct Transfer;
}

class WebRequest {
 public:
  // method is sent as given ("GET", "POST", "PUT", "HEAD", any HTTP token); throws
  // std::invalid_argument for an empty method or one with characters a token cannot have.
  explicit WebRequest(std::string url, std::string method = "GET");
  ~WebRequest();  // Dispose()
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Options, read when the request is sent.
  // Both limits run on the steady (real) clock, not on game time.
  int timeout = 0;  // seconds for the whole transfer; 0: none
  // Seconds without any byte received (from the start, so connecting and waiting for the answer
  // count, as does waiting for a free connection) after which the transfer fails; 0: none.
  int stallTimeout = 0;
  // Seconds to wait for the connection to be made (name lookup, TCP and TLS set-up); 0: curl's own
  // default (five minutes).
  int connectTimeout = 0;
  // A minimum speed: the transfer fails once it averaged fewer than lowSpeedLimit bytes per
  // second over lowSpeedTime seconds (curlCode() CURLE_OPERATION_TIMEDOUT, like a stall), so a
  // server dripping a byte at a time cannot hold a request for ever. 0 in either: no minimum.
  int64_t lowSpeedLimit = 0;
  int lowSpeedTime = 0;
  // Most body bytes accepted; a response announcing or sending more fails the request
  // (DataProcessingError, curlCode() CURLE_FILESIZE_EXCEEDED) and its handler is ended as failed,
  // so nothing past the limit reaches it. Negative: no limit.
  int64_t maxBytes = -1;
  // Bytes read from the connection at a time, and so the largest chunk a handler receives; 0:
  // curl's default (16 KiB). A transfer of large files takes fewer, larger reads and writes with
  // more (at most 10 MiB).
  int receiveBufferBytes = 0;
  std::filesystem::path caInfo;

  // The raw request body. A request with a body sends it whatever the method (a GET too), with
  // "Content-Type: application/octet-stream" unless a Content-Type header is set. A POST without
  // a body sends an empty one. HEAD never sends a body.
  void SetBody(std::string bytes);
  // Adds a request header (repeating a name sends it twice). Throws std::invalid_argument for a
  // name that is not a token or a value with a line break.
  void SetRequestHeader(std::string name, std::string value);
  // Default: a DownloadHandlerBuffer, installed when the request is sent without one.
  void SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
  DownloadHandler* downloadHandler() const;

  // Starts the transfer on the current player's pump, or on the given one. Throws
  // std::logic_error when sent twice or after Dispose.
  void Send();
  void Send(WebRequestPump& pump);
  // Blocks the calling (main) thread until the sent request is over and publishes its outcome at
  // once (the one exception to the frame rule, for callers that must wait); the pump's other
  // transfers move meanwhile and keep the frame rule. Returns at once when already done.
  void WaitBlocking();

  const std::string& url() const;
  const std::string& method() const;

  bool isDone() const;
  WebRequestResult result() const;
  bool isHttpError() const { return result() == WebRequestResult::ProtocolError; }
  // Done without a usable response: ConnectionError, DataProcessingError or Aborted.
  bool isNetworkError() const;
  // The last response's status (after redirects); 0 before a response and for file:// reads.
  long responseCode() const;
  // Empty on success. Otherwise why it failed: the transport's message, the status line
  // ("HTTP/1.1 404 Not Found") for an error status, or the handler's message.
  const std::string& error() const;
  // libcurl's result code for the transfer (a CURLcode): CURLE_OK (0) on success and for an error
  // status; CURLE_OPERATION_TIMEDOUT for a time-out or a stall (no data for stallTimeout seconds);
  // CURLE_FILESIZE_EXCEEDED past maxBytes; CURLE_WRITE_ERROR when the handler failed;
  // CURLE_ABORTED_BY_CALLBACK after Dispose. Callers decide on retries by this code, never by the
  // error text.
  int curlCode() const;
  // Body bytes received so far.
  uint64_t downloadedBytes() const;
  // 0..1: received bytes over the announced size while that size is known, else 0; 1 once the
  // request succeeded.
  float progress() const;
  // The last response's headers in arrival order, and one by name (without case; "" if absent).
  const HeaderList& responseHeaders() const;
  std::string GetResponseHeader(std::string_view name) const;
  // The body, when the handler is a DownloadHandlerBuffer (empty otherwise).
  std::string_view text() const;

  // Awaitable from a component's coroutine: resumes once isDone() holds (at once if it does).
  engine::WaitUntil Wait() const;
  engine::WaitUntil operator co_await() const { return Wait(); }

  // Aborts the transfer if it runs, releases the connection slot and the handler (with its data);
  // the request then reads as done (Aborted if it had not finished). Safe to call at any time and
  // more than once.
  void Dispose();

 private:
  std::shared_ptr<detail::Transfer> t_;
};

// `co_await request` for the owning pointers a coroutine keeps its request in.
inline engine::WaitUntil operator co_await(const std::unique_ptr<WebRequest>& request) { return request->Wait(); }
inline engine::WaitUntil operator co_await(const std::shared_ptr<WebRequest>& request) { return request->Wait(); }

}  // namespace engine::net
