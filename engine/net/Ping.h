// A reachability probe, polled once per frame:
//
//   engine::net::Ping ping(address, 443);        // starts at once, never blocks
//   ... each frame: if (ping.isDone()) Reachable(ping.time()); else if (TooLate()) GiveUp();
//
// It sends an ICMP echo request when the process may open an ICMP socket: an unprivileged ICMP
// datagram socket where the system allows one, else a raw socket (needs the privilege to open
// one). Without either it makes a TCP connection to the address on tcpFallbackPort instead and
// counts an accepted connection as the reply (the connection is closed at once). The log says which
// mechanism ran. An unanswered echo request is repeated once per second while the probe is polled.
//
// isDone() turns true only on a reply. An answer that rules a reply out (the connection refused on
// the fallback port, the network or host unreachable) sets failed() instead, and isDone() stays
// false: for a probe, a closed port counts as unreachable. There is no time-out: the caller polls
// and gives up when it wants.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace engine::net {

enum class PingMechanism {
  Auto,  // ICMP if possible, else the TCP connect
  Tcp,   // the TCP connect only
};

class Ping {
 public:
  enum class Method { IcmpDatagram, IcmpRaw, Tcp };

  // address: a numeric IPv4 or IPv6 address (brackets allowed). Throws std::invalid_argument for
  // anything else, or for a port outside 1..65535.
  Ping(const std::string& address, int tcpFallbackPort, PingMechanism mechanism = PingMechanism::Auto);
  ~Ping();  // Dispose()
  Ping(const Ping&) = delete;
  Ping& operator=(const Ping&) = delete;

  // Polls the socket without blocking. True once a reply came.
  bool isDone();
  // Milliseconds from sending to the poll that saw the reply; -1 while no reply.
  int time() const { return timeMs_; }
  // True when the probe can no longer succeed; error() says why.
  bool failed();
  const std::string& error() const { return error_; }

  Method method() const { return method_; }
  const std::string& address() const { return address_; }

  // Waits up to maxMs for an answer (or a failure), for hosts without a frame loop. Returns
  // isDone().
  bool WaitForActivity(int maxMs);

  // Closes the socket; later polls change nothing. Safe at any time.
  void Dispose();

 private:
  using Clock = std::chrono::steady_clock;

  void Poll();
  void SendEcho();
  void ReadReplies();
  void CheckConnect();
  void Succeed(Clock::time_point sentAt);
  void Fail(const std::string& why);
  void Close();

  std::string address_;
  Method method_ = Method::Tcp;
  int family_ = 0;
  int fd_ = -1;
  int timeMs_ = -1;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  unsigned char addr_[28] = {};  // sockaddr_in or sockaddr_in6
  unsigned addrLen_ = 0;
  // ICMP: identifier and the send time of each sequence number, starting at 1.
  unsigned short ident_ = 0;
  std::vector<Clock::time_point> sent_;
  Clock::time_point connectStart_;
};

}  // namespace engine::net
