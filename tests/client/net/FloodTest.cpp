// A game server that sends faster than the game dispatches: the peer's queue stays within its
// byte bound (the socket stops reading and TCP pushes back on the server), the process's memory
// stays flat, and a Stop is heard at the next poll rather than behind every queued packet.
// QM_FLOOD_SECONDS sets the flood's length (30 s by default).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "NetTestSupport.h"
#include "net/JsonMessageReflector.h"
#include "net/NetworkPeer.h"
#include "support/RawTcpServer.h"
#include "support/TestPlayer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kShadowFactor = 4;  // a sanitizer's shadow memory grows with what the process maps
#else
constexpr size_t kShadowFactor = 1;
#endif
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks out of use for a while (its quarantine, 256 MB by default),
// so every packet the peer freed still counts as resident up to that much.
constexpr size_t kQuarantine = size_t{256} << 20;
#else
constexpr size_t kQuarantine = 0;
#endif

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Accepts one connection on 127.0.0.1 and sends it packets as fast as it takes them, until told to
// stop; every wait is bounded, so stopping never hangs on a full window.
class Flooder {
 public:
  explicit Flooder(std::vector<uint8_t> chunk) : chunk_(std::move(chunk)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 1) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Flooder() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  uint64_t sent() const { return sent_.load(); }

 private:
  void Run() {
    int client = -1;
    while (!stop_ && client < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    while (!stop_ && client >= 0) {
      pollfd p{client, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::send(client, chunk_.data(), chunk_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      sent_ += static_cast<uint64_t>(n);
      // A partial send leaves the stream mid-packet: the rest goes first.
      if (static_cast<size_t>(n) < chunk_.size()) SendRest(client, static_cast<size_t>(n));
    }
    if (client >= 0) ::close(client);
  }
  void SendRest(int client, size_t from) {
    while (!stop_ && from < chunk_.size()) {
      pollfd p{client, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::send(client, chunk_.data() + from, chunk_.size() - from, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return;
      sent_ += static_cast<uint64_t>(n);
      from += static_cast<size_t>(n);
    }
  }

  std::vector<uint8_t> chunk_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
};

TEST(PeerQueue, AFloodingServerIsHeldBackAndAStopIsHeardAtOnce) {
  const char* env = std::getenv("QM_FLOOD_SECONDS");
  const auto flood = std::chrono::seconds(env != nullptr ? std::atoi(env) : 30);
  tests::TestPlayer tp;
  nettest::RegisterTestTypes();
  auto reflector = JsonMessageReflector::GetInstance();
  reflector->Init("TestMsg", "MsgID", "ID");

  // 64 packets of a 1,000-byte record per send.
  const std::string body = R"({"Count":1,"Name":")" + std::string(975, 'f') + R"("})";
  std::vector<uint8_t> chunk;
  for (int i = 0; i < 64; ++i) {
    const auto p = tests::Packet(200, body);
    chunk.insert(chunk.end(), p.begin(), p.end());
  }
  const size_t packetBytes = body.size() + NetworkPeer::kEntryOverhead;
  Flooder server(chunk);
  auto peer = std::make_shared<NetworkPeer>("gs", reflector);
  peer->maxQueuedBytes = size_t{8} << 20;
  // The stated bound: the queue's 8 MB and the memory it is cut from, several times over.
  const size_t bound = (size_t{64} << 20) * kShadowFactor + kQuarantine;
  uint64_t dispatched = 0;
  bool closed = false;
  peer->RegisterMessage<nettest::Sample>([&](const NetworkCore::MessagePtr&) { ++dispatched; }, &dispatched);
  peer->RegisterEvent(NetworkEvent::Closed, [&](const NetworkCore::MessagePtr&) { closed = true; }, &dispatched);
  peer->Start(server.address());
  ASSERT_TRUE(nettest::Eventually([&] { return peer->Ready(); }));

  // One poll a millisecond: far slower than the server sends.
  const size_t base = ResidentBytes();
  size_t grown = 0, queuedMost = 0;
  const auto until = Clock::now() + flood;
  while (Clock::now() < until && grown <= bound) {
    for (int i = 0; i < 100; ++i) {
      peer->Polling();
      std::this_thread::sleep_for(1ms);
    }
    const size_t rss = ResidentBytes();
    grown = std::max(grown, rss > base ? rss - base : 0);
    queuedMost = std::max(queuedMost, peer->queuedBytes());
  }
  std::printf("flood of %lld s: the process grew by %zu KB at most, the queue held %zu KB at most, %llu packets dispatched\n",
              static_cast<long long>(flood.count()), grown / 1024, queuedMost / 1024,
              static_cast<unsigned long long>(dispatched));
  EXPECT_LE(grown, bound) << "the process grew by " << grown / 1024 / 1024 << " MB";
  EXPECT_LE(queuedMost, peer->maxQueuedBytes.load() + packetBytes);
  EXPECT_GT(dispatched, 0u);
  // Held back: what the server got through is what was dispatched and queued, plus what TCP's
  // buffers on both sides hold (far less than the flood would have sent unhindered).
  EXPECT_LT(server.sent(), (dispatched * (body.size() + 6)) + peer->queuedBytes() + (size_t{64} << 20));

  // A Stop is dispatched at the next poll, ahead of the queued packets (at one poll a
  // millisecond they would take seconds).
  ASSERT_GT(peer->queued(), 2000u);
  const auto stopped = Clock::now();
  peer->Stop();
  while (!closed && Clock::now() - stopped < 1s) {
    peer->Polling();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - stopped, 1s);
}

}  // namespace
