/*
 * Measures the round trip to a numeric address without blocking, by ICMP echo where a socket for
 * it can be had and otherwise by the time a TCP connect takes. The constructor starts the attempt,
 * and each later query or wait runs Poll, which reads replies, resends echoes or checks the
 * connect. Nothing progresses between those calls. Succeed and Fail set the outcome and close the
 * socket, after which Poll does nothing more.
 */
#include "engine/net/Ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/app/Log.h"

namespace engine::net {
namespace {

constexpr auto kResendInterval = std::chrono::seconds(1);
constexpr size_t kMaxEchoes = 64;
constexpr size_t kEchoSize = 8 + 16;  // header and a small payload

// The Internet checksum: 16-bit big-endian words are summed, carries are folded back in, and the
// result is inverted. The words 0x0800, 0, 1 and 1 add up to 0x0802 and give 0xf7fd.
uint16_t Checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::string Errno(int err) { return std::strerror(err); }

}  // namespace

// A bad port or address throws before a socket is opened; later socket trouble is reported through
// failed() instead.
Ping::Ping(const std::string& address, int tcpFallbackPort, PingMechanism mechanism) {
  std::string text = address;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (tcpFallbackPort < 1 || tcpFallbackPort > 65535)
    throw std::invalid_argument("Ping: port " + std::to_string(tcpFallbackPort) + " is out of range");
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    family_ = AF_INET;
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(tcpFallbackPort));
    std::memcpy(addr_, &v4, sizeof v4);
    addrLen_ = sizeof v4;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    family_ = AF_INET6;
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(tcpFallbackPort));
    std::memcpy(addr_, &v6, sizeof v6);
    addrLen_ = sizeof v6;
  } else {
    throw std::invalid_argument("Ping: \"" + address + "\" is not a numeric address");
  }
  address_ = text;
  auto* sa = reinterpret_cast<const sockaddr*>(addr_);

  std::string noIcmp;
  if (mechanism == PingMechanism::Auto) {
    const int proto = family_ == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
    // The datagram kind can work without special privileges where the system permits it, while the
    // raw kind normally needs them, so it comes second.
    fd_ = socket(family_, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (fd_ >= 0) {
      method_ = Method::IcmpDatagram;
    } else {
      noIcmp = Errno(errno);
      fd_ = socket(family_, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
      if (fd_ >= 0) method_ = Method::IcmpRaw;
    }
    // Connected, the socket sends to the address and receives from it only.
    if (fd_ >= 0 && connect(fd_, sa, addrLen_) != 0) {
      // The reason is taken before Close, which may change errno. Close sets fd_ to -1, and that
      // leads on to the TCP attempt below.
      noIcmp = Errno(errno);
      Close();
    }
  }

  if (fd_ >= 0) {
    // Texts built by concatenation: the composite formatter trips a false -Wmaybe-uninitialized
    // in sanitizer builds.
    Log::Info("Ping " + address_ + ": ICMP echo over a " +
              (method_ == Method::IcmpDatagram ? "datagram" : "raw") + " socket");
    std::random_device rd;
    ident_ = static_cast<unsigned short>(rd());
    // The first echo goes out here, so sent_ has an entry whenever Poll or WaitForActivity looks
    // at its back.
    SendEcho();
    return;
  }

  method_ = Method::Tcp;
  if (mechanism == PingMechanism::Auto) {
    Log::Info("Ping " + address_ + ": no ICMP socket (" + noIcmp + "); TCP connect to port " +
              std::to_string(tcpFallbackPort));
  } else {
    Log::Info("Ping " + address_ + ": TCP connect to port " + std::to_string(tcpFallbackPort));
  }
  connectStart_ = Clock::now();
  fd_ = socket(family_, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Fail("cannot open a socket: " + Errno(errno));
    return;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect. One that completes at once needs
  // no case of its own, since CheckConnect finds the socket writable.
  if (connect(fd_, sa, addrLen_) != 0 && errno != EINPROGRESS) Fail(Errno(errno));
}

Ping::~Ping() { Dispose(); }

void Ping::Dispose() { Close(); }

// Resetting fd_ makes a second call harmless and stops Poll, so disposing early leaves the ping
// neither done nor failed.
void Ping::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Ping::isDone() {
  Poll();
  return done_;
}

bool Ping::failed() {
  Poll();
  return failed_;
}

void Ping::Poll() {
  if (fd_ < 0 || done_ || failed_) return;
  if (method_ == Method::Tcp) {
    CheckConnect();
    return;
  }
  // Replies come first, so one that is already waiting ends the ping before another echo is sent.
  ReadReplies();
  if (!done_ && !failed_ && sent_.size() < kMaxEchoes && Clock::now() - sent_.back() >= kResendInterval)
    SendEcho();
}

void Ping::SendEcho() {
  unsigned char packet[kEchoSize] = {};
  // Sequence numbers start at 1 and index the send times: the third echo carries 3 and its time is
  // sent_[2].
  const uint16_t seq = static_cast<uint16_t>(sent_.size() + 1);
  packet[0] = family_ == AF_INET ? 8 : 128;  // echo request
  packet[4] = static_cast<unsigned char>(ident_ >> 8);
  packet[5] = static_cast<unsigned char>(ident_);
  packet[6] = static_cast<unsigned char>(seq >> 8);
  packet[7] = static_cast<unsigned char>(seq);
  std::memcpy(packet + 8, "reachability-prb", 16);
  if (family_ == AF_INET) {  // the kernel fills in the ICMPv6 checksum itself
    // The checksum bytes must still be zero while the sum is taken, which the packet's
    // initialization ensures.
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
  }
  // The time is stored before sending, so it also counts when the send would block; that echo is
  // simply lost and the next follows after the resend interval.
  sent_.push_back(Clock::now());
  if (send(fd_, packet, sizeof packet, MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
      errno != EINTR)
    Fail("cannot send the echo request: " + Errno(errno));
}

void Ping::ReadReplies() {
  unsigned char buf[1500];
  // Skips unrelated packets until a matching reply is found or the socket has nothing more to
  // read.
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(Errno(errno));  // an ICMP error for the address
      return;
    }
    size_t offset = 0;
    if (method_ == Method::IcmpRaw && family_ == AF_INET) {
      if (n < 1) continue;
      // The low four bits give the header length in 32-bit words: a first byte of 0x45 means 5
      // words, so the ICMP part starts at byte 20.
      offset = static_cast<size_t>(buf[0] & 0x0f) * 4;  // raw IPv4 sockets see the IP header
    }
    if (static_cast<size_t>(n) < offset + 8) continue;
    const unsigned char* icmp = buf + offset;
    const unsigned char replyType = family_ == AF_INET ? 0 : 129;
    if (icmp[0] != replyType || icmp[1] != 0) continue;  // not an echo reply (our own request, on loopback)
    const unsigned id = static_cast<unsigned>(icmp[4] << 8 | icmp[5]);
    const unsigned seq = static_cast<unsigned>(icmp[6] << 8 | icmp[7]);
    // A datagram socket only delivers its own replies (the system sets their identifier).
    if (method_ == Method::IcmpRaw && id != ident_) continue;
    // The number comes from the network and must be checked before it is used as an index.
    if (seq < 1 || seq > sent_.size()) continue;
    // Timed from the echo this reply names, so a late answer to the first echo is not measured
    // from the second.
    Succeed(sent_[seq - 1]);
    return;
  }
}

void Ping::CheckConnect() {
  pollfd p{fd_, POLLOUT, 0};
  // A timeout of 0 makes this a mere look; while the connect is pending the method returns and a
  // later Poll tries again.
  if (poll(&p, 1, 0) <= 0 || p.revents == 0) return;
  int err = 0;
  socklen_t len = sizeof err;
  // A failed connect also wakes the poll, and only SO_ERROR tells the two outcomes apart.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) {
    Succeed(connectStart_);
  } else {
    Fail(Errno(err));
  }
}

void Ping::Succeed(Clock::time_point sentAt) {
  // The end time is when the reply is noticed, so rare polling lengthens the result. Fractions are
  // cut: 1.9 ms counts as 1.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count();
  timeMs_ = static_cast<int>(std::max<long long>(0, ms));
  done_ = true;
  Close();
}

void Ping::Fail(const std::string& why) {
  failed_ = true;
  error_ = why;
  Close();
}

// Sleeps until the socket has something to report, the next echo is due or maxMs has passed, and
// then polls once. It may return false before maxMs is over, so callers that want an outcome call
// it repeatedly.
bool Ping::WaitForActivity(int maxMs) {
  Poll();
  if (fd_ < 0 || done_ || failed_) return done_;
  int wait = std::max(0, maxMs);
  if (method_ != Method::Tcp && sent_.size() < kMaxEchoes) {
    const auto untilResend =
        std::chrono::duration_cast<std::chrono::milliseconds>(sent_.back() + kResendInterval - Clock::now()).count();
    // With the last echo 700 ms ago and maxMs 500, the wait is about 300 ms; an overdue echo gives
    // 0.
    wait = static_cast<int>(std::clamp<long long>(untilResend, 0, wait));
  }
  pollfd p{fd_, static_cast<short>(method_ == Method::Tcp ? POLLOUT : POLLIN), 0};
  poll(&p, 1, wait);
  Poll();
  return done_;
}

}  // namespace engine::net
