// `quillmere-content gameserver` run as the real program: many clients coming and going, a low
// descriptor limit, and the ports it refuses. Clients speak the framed protocol over loopback.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <arpa/inet.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

// The game server as a child process, its standard output and error going to a file (a pipe that
// nobody drains would stall a talkative server).
class ServerProcess {
 public:
  // `nofile`: the descriptor limit of the server process (0: inherited).
  ServerProcess(const std::vector<std::string>& args, rlim_t nofile = 0) : log_(dir_.path() / "server.log") {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      if (nofile != 0) {
        const rlimit limit{nofile, nofile};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      std::vector<std::string> all = {kTool, "gameserver"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port of the banner "Game server on 127.0.0.1:PORT", waited for up to 10 s.
  std::optional<int> WaitForPort() {
    const std::string mark = "Game server on 127.0.0.1:";
    for (int i = 0; i < 1000; ++i) {
      const std::string text = output();
      if (const size_t at = text.find(mark); at != std::string::npos && text.find('\n', at) != std::string::npos)
        return std::stoi(text.substr(at + mark.size()));
      if (Exited(0ms)) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  // Whether the process ended within `limit` (its exit code in status()).
  bool Exited(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (limit.count() > 0) std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  int status() const { return status_; }
  std::string output() const { return fs::exists(log_) ? tests::ReadFile(log_) : std::string(); }
  // The server's open descriptors, and how many of them are sockets.
  int OpenDescriptors(int* sockets = nullptr) const {
    int all = 0, socks = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      ++all;
      std::error_code linkError;
      if (fs::read_symlink(e.path(), linkError).string().starts_with("socket:")) ++socks;
    }
    if (sockets) *sockets = socks;
    return all;
  }

 private:
  tests::TempDir dir_;
  fs::path log_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// One framed packet: 4-byte id and 2-byte size (header included), little-endian, then the body.
std::string Frame(uint32_t id, const std::string& body) {
  std::string p(6, '\0');
  const auto size = static_cast<uint16_t>(body.size() + 6);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(id >> (8 * i));
  p[4] = static_cast<char>(size & 0xFF);
  p[5] = static_cast<char>(size >> 8);
  return p + body;
}

// A client connection with a 5-second limit on every read.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one packet and reads the answer: its id and body, or nothing when none came.
  std::optional<std::pair<uint32_t, std::string>> Exchange(uint32_t id, const std::string& body) {
    if (!connected_) return std::nullopt;
    const std::string packet = Frame(id, body);
    if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) return std::nullopt;
    uint8_t header[6];
    if (!Read(header, 6)) return std::nullopt;
    const uint32_t answerId = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    const size_t size = header[4] | header[5] << 8;
    std::string answer(size > 6 ? size - 6 : 0, '\0');
    if (!Read(reinterpret_cast<uint8_t*>(answer.data()), answer.size())) return std::nullopt;
    return std::pair{answerId, answer};
  }

 private:
  bool Read(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd_, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
};

// A client's whole visit: a heartbeat and an echoed message, both answered.
bool Visit(int port, int n) {
  Client c(port);
  const auto beat = c.Exchange(104, "{}");
  const std::string body = "{\"n\":" + std::to_string(n) + "}";
  const auto echo = c.Exchange(7, body);
  return beat && beat->first == 105 && echo && echo->first == 7 && echo->second == body;
}

// Waits up to 5 s for the server's descriptors to come down to `expected`.
int DescriptorsSettle(const ServerProcess& server, int expected, int* sockets) {
  int now = server.OpenDescriptors(sockets);
  for (int i = 0; i < 500 && now > expected; ++i) {
    std::this_thread::sleep_for(10ms);
    now = server.OpenDescriptors(sockets);
  }
  return now;
}

TEST(GameServerCommandTest, ClientsThatLeaveAreClosedAndForgotten) {
  ServerProcess server({"--port", "0"});
  const auto port = server.WaitForPort();
  ASSERT_TRUE(port) << server.output();
  const int before = server.OpenDescriptors();
  ASSERT_GT(before, 0);

  // 200 clients, 20 at a time, each connecting, exchanging and leaving.
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < 20; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) answered += Visit(*port, t * 10 + i) ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 200);

  // Every connection is closed on the server's side: only the listening socket is left.
  int sockets = 0;
  EXPECT_EQ(DescriptorsSettle(server, before, &sockets), before);
  EXPECT_EQ(sockets, 1);
  EXPECT_TRUE(Visit(*port, 1000)) << "still serving";
}

// With only a few descriptors, clients beyond the limit wait in the queue and are served once
// others leave; the server never stops serving. Not in the sanitizer builds: their runtime needs
// descriptors of its own (UBSan's dynamic-type check probes memory through a pipe, and reports a
// false invalid vptr when none is left), so a server out of descriptors cannot run under it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(GameServerCommandTest, KeepsServingWhenDescriptorsRunOut) {
  ServerProcess server({"--port", "0"}, 16);
  const auto port = server.WaitForPort();
  ASSERT_TRUE(port) << server.output();

  {
    // More clients at once than the server has descriptors for: the accept fails for some.
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < 24; ++i) crowd.push_back(std::make_unique<Client>(*port));
    EXPECT_TRUE(crowd.front()->Exchange(7, "{}")) << "the first client is served";
    std::this_thread::sleep_for(200ms);  // the server meets the limit while they all stay
  }
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Visit(*port, i)) << "client " << i << "\n" << server.output();
  EXPECT_FALSE(server.Exited(0ms));
  EXPECT_NE(server.output().find("gameserver: cannot accept a connection: Too many open files"), std::string::npos)
      << server.output();
}
#endif

// Ports outside 0..65535 (and text) are refused before anything is served.
TEST(GameServerCommandTest, RefusesPortsOutOfRange) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "99999"}, {"--port", "65536"},       {"--port", "-5"},
      {"--https-port", "99999"}, {"--https-port", "-1"}, {"--port", "eighty"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ServerProcess server(args);
    // A port taken as valid would serve until killed.
    ASSERT_TRUE(server.Exited(10s)) << server.output();
    EXPECT_NE(server.status(), 0);
    EXPECT_NE(server.output().find(args[1]), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("not in range 0 to 65535"), std::string::npos) << server.output();
    EXPECT_EQ(server.output().find("Game server on"), std::string::npos) << server.output();
  }
}

// The addresses printed are those bound: the account service answers at the printed address with
// the printed CA file.
TEST(GameServerCommandTest, PrintsTheAddressesItListensOn) {
  tests::TempDir certs;
  ServerProcess server({"--port", "0", "--https-port", "0", "--cert-dir", certs.path().string()});
  const auto port = server.WaitForPort();
  ASSERT_TRUE(port) << server.output();
  EXPECT_TRUE(Visit(*port, 1));
  std::string text;
  for (int i = 0; i < 500 && text.find(" (start the player") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    text = server.output();
  }
  const std::string mark = "Account service on https://127.0.0.1:";
  const size_t at = text.find(mark);
  ASSERT_NE(at, std::string::npos) << text;
  const int httpsPort = std::stoi(text.substr(at + mark.size()));
  const size_t ca = text.find("CA file: ");
  ASSERT_NE(ca, std::string::npos) << text;
  const std::string caFile = text.substr(ca + 9, text.find(" (start the player", ca) - ca - 9);

  httplib::SSLClient https("127.0.0.1", httpsPort);
  https.set_ca_cert_path(caFile.c_str());
  https.enable_server_certificate_verification(true);
  const auto login = https.Post("/login", R"({"Phone":"1"})", "application/json");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->body.find("dev-token-1"), std::string::npos) << login->body;
}

}  // namespace
