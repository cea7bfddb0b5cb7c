// The development game server's log when its standard error is a pipe: a line reaches the reader
// within a second even when nothing else is logged after it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

// Reads `fd` until `text` has arrived or `limit` has passed; returns everything read.
std::string ReadUntil(int fd, const std::string& text, std::chrono::milliseconds limit) {
  std::string got;
  const auto deadline = Clock::now() + limit;
  char buf[4096];
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(GameServerLogTest, ALastLineReachesARedirectedStderrWithinASecond) {
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    ::execl(kTool.c_str(), kTool.c_str(), "gameserver", "--port", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const std::string banner = ReadUntil(out[0], "\n", std::chrono::seconds(20));
  const size_t colon = banner.rfind(':');
  ASSERT_NE(colon, std::string::npos) << banner;
  const int port = std::stoi(banner.substr(colon + 1));

  // A client that connects and leaves at once: two lines close together, then silence.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string connected = ReadUntil(err[0], "gameserver: a client connected", std::chrono::seconds(5));
  ::close(fd);
  const auto left = Clock::now();
  const std::string log = connected + ReadUntil(err[0], "gameserver: a client left", std::chrono::seconds(1));
  const auto waited = Clock::now() - left;

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(err[0]);
  EXPECT_NE(log.find("[info] gameserver: a client connected"), std::string::npos) << log;
  EXPECT_NE(log.find("[info] gameserver: a client left"), std::string::npos) << log;
  EXPECT_LT(waited, std::chrono::seconds(1));
}

}  // namespace
