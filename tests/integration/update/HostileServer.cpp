/*
 * One thread accepts loopback connections and starts a worker for each, which reads the request
 * head, counts the path and passes the raw socket to the handler. The mutex guards the counts and
 * the list of open sockets. Destruction raises the stop flag, shuts the sockets down and joins the
 * acceptor before the workers, so a handler must return once the server stops.
 */
#include "integration/update/HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tests {

HostileServer::HostileServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("HostileServer: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() below reads the choice back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("HostileServer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HostileServer::~HostileServer() {
  {
    // Under the lock, a new connection is either already listed and shut down here, or
    // AcceptLoop() sees the flag and closes it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  // Joined without the mutex, since Serve() needs it to finish; the acceptor has ended, so the
  // list no longer grows.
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
      // The old count is handed on: the second request gets attempt 1, while requests() then
      // returns 2.
      attempt = requests_[path]++;
    }
    handler_(*this, fd, path, attempt);
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  // Closed under the lock, so the destructor never shuts down a number that was reused.
  ::close(fd);
  std::erase(connections_, fd);
}

bool HostileServer::Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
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
  // The predicate lets a handler that arrives after the notification return at once.
  stopped_.wait(lock, [this] { return stopping_.load(); });
}

}  // namespace tests
