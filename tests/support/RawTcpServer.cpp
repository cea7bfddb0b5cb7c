/*
 * Accepts loopback connections on a background thread and lets the test exchange raw bytes with
 * the newest one. The accept thread appends each descriptor to a list under the mutex and signals
 * the condition variable, and the I/O methods pick the last entry, so a test waits for its
 * connection before using them. Descriptors stay listed until destruction, so the count never
 * falls when a client leaves.
 */
#include "support/RawTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tests {

RawTcpServer::RawTcpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0)
    throw std::runtime_error("RawTcpServer: cannot listen on 127.0.0.1");
  // The bind left sin_port at 0, so the kernel chose the port; it has to be read back here.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop needs the listening socket.
  thread_ = std::thread(&RawTcpServer::AcceptLoop, this);
}

RawTcpServer::~RawTcpServer() {
  {
    // The flag is set before the shutdown that wakes the blocked accept4. The listening socket is
    // closed only after the join, so its number can't be reused while the loop still holds it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ::shutdown(listenFd_, SHUT_RDWR);
  thread_.join();
  ::close(listenFd_);
  for (int fd : clients_) ::close(fd);
}

void RawTcpServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (fd < 0) {
      if (errno == EINTR && !stopping_) continue;
      return;
    }
    clients_.push_back(fd);
    changed_.notify_all();
  }
}

bool RawTcpServer::WaitForConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Connections accepted before the call count too, since the predicate is tested before any
  // waiting.
  return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(clients_.size()) >= count; });
}

int RawTcpServer::connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(clients_.size());
}

// Returns the descriptor and drops the lock, so slow socket calls don't hold up the accept thread.
// A client that connects during a Read or Write doesn't change that call's target.
int RawTcpServer::CurrentFd() const {
  std::lock_guard lock(mutex_);
  if (clients_.empty()) throw std::runtime_error("RawTcpServer: no client connected");
  return clients_.back();
}

void RawTcpServer::Write(const std::vector<uint8_t>& bytes) {
  const int fd = CurrentFd();
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an error instead of a SIGPIPE that would kill the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("RawTcpServer: send failed");
    sent += static_cast<size_t>(n);
  }
}

void RawTcpServer::Write(const std::string& bytes) { Write(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

std::vector<uint8_t> RawTcpServer::Read(size_t n, std::chrono::milliseconds timeout) {
  const int fd = CurrentFd();
  std::vector<uint8_t> out;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (out.size() < n) {
    // Recomputed every round, so the time-out bounds the whole read, not each chunk.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[4096];
    // Capped at what is still wanted, so bytes beyond n stay in the socket for the next Read.
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

bool RawTcpServer::Silent(std::chrono::milliseconds timeout) {
  const int fd = CurrentFd();
  pollfd p{fd, POLLIN, 0};
  // A connection closed by the peer also polls as readable, so it isn't silent.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 0;
}

// Shutdown, not close: the descriptor stays valid in the list until the destructor closes it.
void RawTcpServer::CloseClient() { ::shutdown(CurrentFd(), SHUT_RDWR); }

// Low byte first: id 0x01020304 with size 9 gives 04 03 02 01 09 00.
std::vector<uint8_t> Header(uint32_t id, uint16_t size) {
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
          static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
}

std::vector<uint8_t> Packet(uint32_t id, const std::string& body) {
  // The size field counts the 6 header bytes as well, so a body of 3 gives 9; the body may hold at
  // most 65529 bytes to fit.
  auto p = Header(id, static_cast<uint16_t>(body.size() + 6));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

}  // namespace tests
