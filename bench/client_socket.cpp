// Packets per second through the client's receive path — a loopback sender, ClientSocket's
// receive thread (exact header and body reads through its 1,024-byte buffer) and the peer's
// queue; and through a Lua script's socket, whose EventRecvPacket handler counts the packets as
// the player's frames hand them over — each against a plain loop of exact header + body recv calls on the same kind of stream, in
// the same run. Logging is as the player ships it: information lines on, standard error a log file
// (the bench sends its standard error to one and checks after each round that every packet's
// "recv msgid" line is in it). Prints the rates (medians over the rounds) and a verdict per path
// on the median of the rounds' ratios, with their min/median/max; exits 1 when a path reaches less
// than 0.8x of the plain loop.
// Usage: build/bench/bench_client_socket [PACKETS] [ROUNDS] [LOG_FILE]
#include <arpa/inet.h>
#include <fcntl.h>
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

#include "ClientTypes.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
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

// A Lua script's socket: the handler runs on the main thread, in the frames the player runs (60
// per second) until every packet has been counted.
double LuaPath(engine::Player& player, int listener, int port, const std::vector<uint8_t>& bytes, size_t packets) {
  auto& env = LuaVM::luaEnv();
  env.DoString(R"(
    count, connected = 0, false
    socket = NetworkCore.ClientSocket()
    socket.EventConnected:Add(function() connected = true end)
    socket.EventRecvPacket:Add(function(id, body) count = count + 1 end)
    socket:Connect('127.0.0.1:)" + std::to_string(port) + R"(')
  )");
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const auto connectBy = Clock::now() + std::chrono::seconds(10);
  while (!env.Global().Get<bool>("connected") && Clock::now() < connectBy) player.RunFrame();
  const auto start = Clock::now();
  std::thread sender([&] { SendAll(server, bytes); });
  const auto by = start + std::chrono::seconds(60);
  // Frames at the player's default pace (60 per second), as a game runs them.
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  // The time is taken as the frame that counted the last packet ends, not after the wait for the
  // frame after it.
  auto next = start;
  auto end = start;
  while (true) {
    player.RunFrame();
    end = Clock::now();
    if (env.Global().Get<int64_t>("count") >= static_cast<int64_t>(packets) || end >= by) break;
    next += frame;
    std::this_thread::sleep_until(next);
  }
  const double seconds = std::chrono::duration<double>(end - start).count();
  const auto counted = env.Global().Get<int64_t>("count");
  sender.join();
  env.DoString("socket:Stop() socket = nil");
  player.RunFrame();
  ::close(server);
  if (counted != static_cast<int64_t>(packets)) {
    std::printf("the script counted %lld of %zu packets\n", static_cast<long long>(counted), packets);
    std::exit(2);
  }
  return static_cast<double>(packets) / seconds;
}

// Sends standard error to `path` (appending, so a truncation between rounds starts it afresh).
void LogToFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  ::close(fd);
}

// Lines of the log file that contain `text`; the file starts afresh.
size_t CountAndTruncate(const std::string& path, const std::string& text) {
  engine::Log::Flush();
  FILE* f = std::fopen(path.c_str(), "rb");
  size_t count = 0;
  if (f != nullptr) {
    std::string carry;
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      carry.append(buf.data(), n);
      const size_t lastLine = carry.rfind('\n');
      if (lastLine == std::string::npos) continue;
      for (size_t at = carry.find(text); at != std::string::npos && at < lastLine; at = carry.find(text, at + text.size()))
        ++count;
      carry.erase(0, lastLine + 1);
    }
    std::fclose(f);
  }
  if (::ftruncate(STDERR_FILENO, 0) != 0) std::perror("ftruncate");
  return count;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "meets (0.870x; rounds min/median/max 0.812/0.870/0.905x; target >= 0.8x)": the verdict is on
// the median of the rounds' ratios.
std::string Verdict(const std::vector<double>& ratios) {
  const double median = Median(ratios);
  char text[160];
  std::snprintf(text, sizeof text, "%s (%.3fx; rounds min/median/max %.3f/%.3f/%.3fx; target >= %.1fx)",
                median >= kTarget ? "meets" : "misses", median, *std::min_element(ratios.begin(), ratios.end()),
                median, *std::max_element(ratios.begin(), ratios.end()), kTarget);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t packets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  const std::string logFile = argc > 3 ? argv[3] : "/tmp/bench_client_socket." + std::to_string(::getpid()) + ".log";
  LogToFile(logFile);
  RegisterClientTypes();
  SysCfg::ResetToBuildValues();
  engine::Player player({});
  int port = 0;
  const int listener = Listen(port);
  const auto bytes = Stream(packets);
  // Each round runs the three paths back to back and a verdict takes the median of the rounds'
  // ratios: a slow stretch of the machine then weighs on both sides of a ratio alike.
  std::vector<double> plain, client, lua, clientRatios, luaRatios;
  for (int r = 0; r < rounds; ++r) {
    plain.push_back(PlainLoop(listener, port, bytes, packets));
    client.push_back(ClientPath(listener, port, bytes, packets));
    size_t logged = CountAndTruncate(logFile, "] [info] recv msgid:");
    lua.push_back(LuaPath(player, listener, port, bytes, packets));
    logged += CountAndTruncate(logFile, "] [info] recv msgid:");
    clientRatios.push_back(client.back() / plain.back());
    luaRatios.push_back(lua.back() / plain.back());
    if (logged != 2 * packets) {
      std::printf("round %d: the log holds %zu \"recv msgid\" lines for %zu packets\n", r, logged, 2 * packets);
      return 2;
    }
  }
  ::close(listener);
  if (argc <= 3) std::remove(logFile.c_str());
  const double clientRatio = Median(clientRatios), luaRatio = Median(luaRatios);
  std::printf("plain header+body recv loop: %.0f packets/s\n", Median(plain));
  std::printf("ClientSocket into the peer's queue: %.0f packets/s\n", Median(client));
  std::printf("a Lua script's EventRecvPacket handler: %.0f packets/s\n", Median(lua));
  std::printf("ClientSocket receive rate against the plain recv loop: %s\n", Verdict(clientRatios).c_str());
  std::printf("Lua EventRecvPacket rate against the plain recv loop: %s\n", Verdict(luaRatios).c_str());
  return clientRatio >= kTarget && luaRatio >= kTarget ? 0 : 1;
}
