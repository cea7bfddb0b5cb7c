// A web server on 127.0.0.1 that misbehaves on purpose: each connection's request goes to a
// handler that writes whatever it likes to the raw socket (nothing at all, half a body, a body
// without end, a lie about the length). Each connection runs on its own thread; the handlers
// that hold a connection open wait with WaitForStop(), which the destructor ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tests {

class HostileServer {
 public:
  // path: the request target ("/DomesticVersion/Android/version.xml"); attempt: how many requests
  // for that path came before this one (0 for the first).
  using Handler = std::function<void(HostileServer& server, int fd, const std::string& path, int attempt)>;

  explicit HostileServer(Handler handler);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests(const std::string& path) const;
  // A header of the request being answered on `fd` (the name without case); empty if absent.
  std::string RequestHeader(int fd, std::string_view name) const;
  // The values of one header in every request for `path` so far, in order ("" where absent).
  std::vector<std::string> RequestHeaders(const std::string& path, std::string_view name) const;

  // Writes bytes to the connection; false once the peer is gone or the server stops.
  bool Send(int fd, std::string_view bytes);
  // A complete answer with the right length, then the connection closes.
  void Respond(int fd, std::string_view body);
  // Holds the connection open without a byte until the server stops.
  void WaitForStop();
  bool stopping() const { return stopping_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, int> requests_;
  std::map<int, std::string> heads_;                            // the request on each open connection
  std::map<std::string, std::vector<std::string>> pathHeads_;  // every request for a path
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tests
