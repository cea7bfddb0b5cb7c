/*
 * Runs a small HTTP server on the loopback address whose answers are written byte by byte by a
 * handler the test supplies. One thread accepts connections and gives each its own worker, which
 * reads the request head, records it and passes the socket to the handler. The handler answers
 * through Send or Respond, or holds the connection open with WaitForStop. The mutex guards the
 * records and the connection list but is not held while the handler runs, so the handler can query
 * them.
 */
#include "integration/update/HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace tests {

HostileServer::HostileServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("HostileServer: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("HostileServer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last: the loop needs the listening socket, and a throw above must not leave a running
  // thread behind.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HostileServer::~HostileServer() {
  {
    // Flag and shutdowns share one lock with AcceptLoop, so a new connection is either in the list
    // and shut down here, or sees the flag and is closed there.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  // The acceptor goes first because it alone adds workers. The lock is free by now, since each
  // worker takes it to finish.
  acceptor_.join();
  ::close(listenFd_);
  for (auto& w : workers_) w.join();
}

int HostileServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void HostileServer::AcceptLoop() {
  while (true) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern a single call or connection, so accepting goes on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HostileServer::Serve(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A peer that stops early ends the reading; whatever arrived is still parsed.
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  const size_t sp1 = request.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) {
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a".
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    int attempt = 0;
    {
      std::lock_guard lock(mutex_);
      // The first request for a path is attempt 0, while requests() then reports 1.
      attempt = requests_[path]++;
      const std::string head = request.substr(0, request.find("\r\n\r\n"));
      heads_[fd] = head;
      pathHeads_[path].push_back(head);
    }
    handler_(*this, fd, path, attempt);
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  // Erased before the close, so a new connection with the same number cannot lose its own head
  // here. The heads kept by path stay.
  heads_.erase(fd);
  // Closed under the lock, so the destructor never shuts down a number that was reused.
  ::close(fd);
  std::erase(connections_, fd);
}

namespace {
// Starts after the request line and ignores case: "range" finds "5-" in "Range: 5-". A missing
// header and an empty one both give "".
std::string HeaderOf(const std::string& head, std::string_view name) {
  size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const size_t start = at + 2, end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line(head.data() + start, end - start);
    const size_t colon = line.find(':');
    if (colon == name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = end < head.size() ? end : std::string::npos;
  }
  return {};
}
}  // namespace

std::string HostileServer::RequestHeader(int fd, std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = heads_.find(fd);
  return it == heads_.end() ? std::string() : HeaderOf(it->second, name);
}

// One value per recorded request, in order, with "" where the header was absent.
std::vector<std::string> HostileServer::RequestHeaders(const std::string& path, std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> values;
  if (auto it = pathHeads_.find(path); it != pathHeads_.end())
    for (const auto& head : it->second) values.push_back(HeaderOf(head, name));
  return values;
}

bool HostileServer::Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a signal that would end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void HostileServer::Respond(int fd, std::string_view body) {
  Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  Send(fd, body);
}

void HostileServer::WaitForStop() {
  std::unique_lock lock(mutex_);
  // The condition also covers a stop that came before the wait.
  stopped_.wait(lock, [this] { return stopping_.load(); });
}

}  // namespace tests
