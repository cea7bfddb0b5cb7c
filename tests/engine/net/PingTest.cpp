#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/app/Log.h"
#include "engine/net/Ping.h"

namespace {

using engine::net::Ping;
using engine::net::PingMechanism;

// A TCP socket listening on a loopback address (port 0: any free port).
class Listener {
 public:
  explicit Listener(int family) {
    fd_ = socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 && listen(fd_, 8) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
    if (ok_) port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  int port_ = 0;
};

// Polls the way a frame loop would, with a bound.
bool PollUntilSettled(Ping& p) {
  for (int i = 0; i < 100 && !p.isDone() && !p.failed(); ++i) p.WaitForActivity(50);
  return p.isDone() || p.failed();
}

TEST(PingTest, LoopbackAnswersByEitherMechanism) {
  for (int family : {AF_INET, AF_INET6}) {
    const std::string address = family == AF_INET ? "127.0.0.1" : "::1";
    SCOPED_TRACE(address);
    Listener listener(family);  // so that the TCP fallback has something to reach
    if (!listener.ok()) {
      EXPECT_EQ(family, AF_INET6) << "IPv4 loopback must work";
      continue;  // no IPv6 loopback here
    }
    engine::LogCapture cap;
    Ping p(address, listener.port());
    EXPECT_EQ(p.time(), -1);
    ASSERT_TRUE(PollUntilSettled(p));
    EXPECT_TRUE(p.isDone()) << p.error();
    EXPECT_FALSE(p.failed());
    EXPECT_GE(p.time(), 0);
    if (p.method() == Ping::Method::Tcp) {
      EXPECT_TRUE(cap.ContainsSubstring(engine::LogLevel::Info, "Ping " + address + ": no ICMP socket ("));
    } else {
      const std::string kind = p.method() == Ping::Method::IcmpDatagram ? "datagram" : "raw";
      EXPECT_TRUE(cap.Contains(engine::LogLevel::Info, "Ping " + address + ": ICMP echo over a " + kind + " socket"));
    }
  }
}

TEST(PingTest, TcpConnectCountsAnAcceptedConnectionOnly) {
  for (int family : {AF_INET, AF_INET6}) {
    const std::string address = family == AF_INET ? "127.0.0.1" : "::1";
    SCOPED_TRACE(address);
    Listener listener(family);
    if (!listener.ok()) {
      EXPECT_EQ(family, AF_INET6) << "IPv4 loopback must work";
      continue;  // no IPv6 loopback here
    }
    engine::LogCapture cap;
    Ping open(address, listener.port(), PingMechanism::Tcp);
    EXPECT_EQ(open.method(), Ping::Method::Tcp);
    EXPECT_TRUE(cap.Contains(engine::LogLevel::Info,
                             "Ping " + address + ": TCP connect to port " + std::to_string(listener.port())));
    ASSERT_TRUE(PollUntilSettled(open));
    EXPECT_TRUE(open.isDone()) << open.error();
    EXPECT_GE(open.time(), 0);

    // The same port once closed: refused, which fails the probe; it never reports done.
    const int port = listener.port();
    listener.Close();
    Ping closed(address, port, PingMechanism::Tcp);
    ASSERT_TRUE(PollUntilSettled(closed));
    EXPECT_TRUE(closed.failed());
    EXPECT_FALSE(closed.isDone());
    EXPECT_EQ(closed.time(), -1);
    EXPECT_EQ(closed.error(), std::strerror(ECONNREFUSED));
  }
}

TEST(PingTest, DisposeStopsTheProbe) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  Ping p("[127.0.0.1]", listener.port(), PingMechanism::Tcp);
  p.Dispose();
  p.Dispose();
  EXPECT_FALSE(p.WaitForActivity(10));
  EXPECT_FALSE(p.isDone());
  EXPECT_FALSE(p.failed());
  EXPECT_EQ(p.time(), -1);
}

TEST(PingTest, RejectsNamesAndBadPorts) {
  EXPECT_THROW(Ping("localhost", 80), std::invalid_argument);
  EXPECT_THROW(Ping("", 80), std::invalid_argument);
  EXPECT_THROW(Ping("127.0.0.1", 0), std::invalid_argument);
  EXPECT_THROW(Ping("127.0.0.1", 65536), std::invalid_argument);
}

}  // namespace
