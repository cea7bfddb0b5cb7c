// Packets per second through the client's receive path — a loopback sender, ClientSocket's
// receive thread (exact header and body reads through its 1,024-byte buffer) and the peer's
// queue — against a plain loop of exact header + body recv calls on the same kind of stream, in
// the same run. Information logs are filtered out. Prints both rates (medians over the rounds),
// the median of the rounds' ratios and a verdict; exits 1 when the client path reaches less than
// 0.8x of the plain loop.
// Usage: build/bench/bench_client_socket [PACKETS] [ROUNDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "net/JsonMessageReflector.h"
#include "net/NetworkPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTarget = 0.8;

std::vector<uint8_t> Stream(size_t packets) {
  const std::string body = R"({"Success":true,"Code":12345,"Token":"abcdefgh"})";
  std::vector<uint8_t> out;
  out.reserve(packets * (body.size() + 6));
  for (size_t i = 0; i < packets; ++i) {
    const uint32_t id = 100 + static_cast<uint32_t>(i % 6);
    const uint16_t size = static_cast<uint16_t>(body.size() + 6);
    const uint8_t h[6] = {static_cast<uint8_t>(id), 0, 0, 0, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    out.insert(out.end(), h, h + 6);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    std::perror("listen");
    std::exit(2);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

void SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 64 * 1024), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

bool RecvExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The plain loop: a blocking client socket reading exact headers and bodies.
double PlainLoop(int listener, int port, const std::vector<uint8_t>& bytes, size_t packets) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(2);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const auto start = Clock::now();
  std::thread sender([&] { SendAll(server, bytes); });
  std::vector<uint8_t> body(65536);
  size_t count = 0;
  uint8_t h[6];
  while (count < packets && RecvExactly(client, h, 6)) {
    const size_t size = h[4] | h[5] << 8;
    if (size > 6 && !RecvExactly(client, body.data(), size - 6)) break;
    ++count;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sender.join();
  ::close(server);
  ::close(client);
  if (count != packets) std::exit(2);
  return static_cast<double>(packets) / seconds;
}

// The client path: a peer's socket, its receive thread, the peer's queue.
double ClientPath(int listener, int port, const std::vector<uint8_t>& bytes, size_t packets) {
  auto peer = std::make_shared<NetworkPeer>("bench", JsonMessageReflector::GetInstance());
  peer->Start("127.0.0.1:" + std::to_string(port));
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  while (peer->queued() < 1) std::this_thread::yield();  // the connected event
  const auto start = Clock::now();
  std::thread sender([&] { SendAll(server, bytes); });
  while (peer->queued() < packets + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sender.join();
  peer->Stop();
  ::close(server);
  return static_cast<double>(packets) / seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t packets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  engine::Player player({});
  engine::Log::SetInfoEnabled(false);
  int port = 0;
  const int listener = Listen(port);
  const auto bytes = Stream(packets);
  // Each round runs both paths back to back and the verdict takes the median of the rounds'
  // ratios: a slow stretch of the machine then weighs on both sides of a ratio alike.
  std::vector<double> plain, client, ratios;
  for (int r = 0; r < rounds; ++r) {
    plain.push_back(PlainLoop(listener, port, bytes, packets));
    client.push_back(ClientPath(listener, port, bytes, packets));
    ratios.push_back(client.back() / plain.back());
  }
  ::close(listener);
  const double p = Median(plain), c = Median(client);
  const double ratio = Median(ratios);
  std::printf("plain header+body recv loop: %.0f packets/s\n", p);
  std::printf("ClientSocket into the peer's queue: %.0f packets/s\n", c);
  std::printf("ClientSocket receive rate against the plain recv loop: %s (%.2fx; target >= %.1fx)\n",
              ratio >= kTarget ? "meets" : "misses", ratio, kTarget);
  return ratio >= kTarget ? 0 : 1;
}
