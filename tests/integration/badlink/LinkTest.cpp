// The bad link itself: it delays and loses as shaped, a partition stops everything until it
// heals, and nothing of it outlives its test, even a test process that is killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "support/BadLink.h"
#include "support/Command.h"
#include "support/Netns.h"
#include "support/TestPlayer.h"

namespace tests {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The time a TCP connection attempt takes to be refused: one round trip over the link.
double RoundTrip(const BadLink& link) {
  const auto t0 = Clock::now();
  EXPECT_EQ(ConnectFrom(link.clientNetns(), BadLink::kServerAddress, 9, 5.0), ECONNREFUSED);
  return Seconds(Clock::now() - t0);
}

bool NetnsExists(const std::string& name) {
  return RunCommand("ip netns list").output.find(name) != std::string::npos;
}

TEST(BadLinkTest, DelaysAsShapedAndAPartitionStopsEverythingUntilItHeals) {
  QM_REQUIRE_BADLINK();
  BadLink link({50, 0, 0.0});
  // 50 ms each way: a round trip of 100 ms (and a little for the switches).
  for (int i = 0; i < 3; ++i) {
    const double rtt = RoundTrip(link);
    EXPECT_GE(rtt, 0.095);
    EXPECT_LT(rtt, 0.2);
  }
  link.Reshape({150, 0, 0.0});
  EXPECT_GE(RoundTrip(link), 0.295);

  link.Partition(true);
  EXPECT_EQ(ConnectFrom(link.clientNetns(), BadLink::kServerAddress, 9, 1.0), ETIMEDOUT);
  link.Partition(false);
  EXPECT_EQ(ConnectFrom(link.clientNetns(), BadLink::kServerAddress, 9, 2.0), ECONNREFUSED);

  // The namespaces are the link's own: the test's network does not have its addresses.
  EXPECT_EQ(RunCommand("ip -o addr show").output.find(BadLink::kServerAddress), std::string::npos);
  EXPECT_NE(RunCommand("ip -n " + link.clientNetns() + " -o addr show").output.find(BadLink::kClientAddress),
            std::string::npos);
}

TEST(BadLinkTest, LosesAsShaped) {
  QM_REQUIRE_BADLINK();
  // Connection attempts: with 30 % lost each way, about half of the SYN round trips fail within
  // a timeout too short for a retransmission; with no loss, none does.
  BadLink link({5, 0, 0.0});
  auto failures = [&](int attempts) {
    int failed = 0;
    for (int i = 0; i < attempts; ++i)
      if (ConnectFrom(link.clientNetns(), BadLink::kServerAddress, 9, 0.3) != ECONNREFUSED) ++failed;
    return failed;
  };
  EXPECT_EQ(failures(40), 0);
  link.Reshape({5, 0, 30.0});
  const int lost = failures(40);
  EXPECT_GE(lost, 8);   // 51 % expected: 20 of 40
  EXPECT_LE(lost, 32);
}

// Started again with QM_BADLINK_HOLD set (by the next test), this program is the test process
// that gets killed: before any test, it builds a link, says its names on standard output and
// waits to be killed.
[[maybe_unused]] const bool gHolder = [] {
  if (!std::getenv("QM_BADLINK_HOLD")) return false;
  BadLink link({1, 0, 0.0});
  std::cout << "LINK " << link.clientNetns() << " " << link.serverNetns() << " " << link.folder().string() << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}();

TEST(BadLinkTest, NothingOutlivesItsTestEvenAKilledOne) {
  QM_REQUIRE_BADLINK();
  std::string client, server;
  {
    BadLink link({1, 0, 0.0});
    client = link.clientNetns();
    server = link.serverNetns();
    ASSERT_TRUE(NetnsExists(client) && NetnsExists(server));
  }
  EXPECT_FALSE(NetnsExists(client));
  EXPECT_FALSE(NetnsExists(server));

  // A test process killed while it holds a link: its guard tears the link down.
  TempDir out;
  const std::string log = (out.path() / "hold.out").string();
  std::vector<std::string> settings = {"QM_BADLINK_HOLD=1"};
  for (char** e = environ; *e; ++e) settings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : settings) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::execle("/proc/self/exe", "test", "--gtest_list_tests", static_cast<char*>(nullptr), env.data());
    ::_exit(127);
  }
  std::string names;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until && names.empty()) {
    const std::string text = std::filesystem::exists(log) ? ReadFile(log) : std::string();
    const auto at = text.find("LINK ");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) names = text.substr(at + 5, text.find('\n', at) - at - 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(names.empty()) << ReadFile(log);
  std::istringstream in(names);
  std::string c, s, folder;
  in >> c >> s >> folder;
  const auto gone = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < gone && (NetnsExists(c) || NetnsExists(s) || std::filesystem::exists(folder)))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(NetnsExists(c));
  EXPECT_FALSE(NetnsExists(s));
  EXPECT_FALSE(std::filesystem::exists(folder));
  // No switch or wire of that run is left.
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cmdline.find(folder), std::string::npos) << "process " << name << " is left: " << cmdline;
  }
}

}  // namespace
}  // namespace tests
