// The content update over a bad link: nginx in the servers' namespace serves 300 files of 4 KiB
// and one of 20 MiB; `quillmere update` (the shipped headless update, a process of its own) runs
// in the client's namespace, and so does curl, fetching the same files over the same link in the
// same test as the yardstick. The bytes the client received are counted on its interface (the
// link's own count, not the client's), and nginx's log says what was asked for and answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "support/BadLink.h"
#include "support/Command.h"
#include "support/Netns.h"
#include "support/Nginx.h"
#include "support/Requirements.h"
#include "support/TestPlayer.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// 75 ms ± 25 ms each way: a round trip of 150 ms ± 50 ms; 1 % of the packets lost each way, so
// 2 % of the round trips lose a packet.
constexpr LinkShape kLink{75, 25, 1.0};
constexpr int kSmallFiles = 300;
constexpr size_t kSmallSize = 4096;
constexpr size_t kBigSize = 20 * 1024 * 1024;
constexpr int64_t kContentBytes = int64_t{kSmallFiles} * kSmallSize + int64_t{kBigSize};
constexpr const char* kBigName = "main/big.bin";
// Files fetched at once, by the update and by curl alike.
constexpr int kConcurrency = 8;
// No run of the update or of curl may take longer than this (a full run takes about 10 s here).
constexpr double kRunBound = 180.0;

std::string ContentTool() { return std::string(QM_BINARY_DIR) + "/bin/quillmere-content"; }

class UpdateOverBadLink : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_BADLINK();
    QM_REQUIRE_NGINX();
    QM_REQUIRE(CheckOnPath("curl"));
    QM_REQUIRE(CheckExecutable("quillmere", PlayerBinary(), "the build makes it"));
    QM_REQUIRE(CheckExecutable("quillmere-content", ContentTool(), "the build makes it"));
    link.emplace(kLink);
    cdn = link->folder() / "cdn";
    server = cdn / "DomesticVersion" / "Android";
    package = link->folder() / "package";
    Publish();
    NginxPlace place;
    place.netns = link->serverNetns();
    place.host = BadLink::kServerAddress;
    place.transferLog = true;
    // A connection the client left behind a partition is given up after 10 s (not nginx's 60).
    nginx.emplace(cdn, "send_timeout 10s;", "", place);
  }
  void TearDown() override {
    nginx.reset();
    link.reset();
  }

  std::string Base() const { return nginx->url() + "/DomesticVersion"; }

  // The server's content and version file, and a package whose version file lists nothing.
  void Publish() {
    std::mt19937_64 rng(20270102);
    auto random = [&](size_t n) {
      std::string s(n, '\0');
      for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
      }
      return s;
    };
    for (int i = 0; i < kSmallFiles; ++i) WriteFile(server / "main" / "files" / ("f" + std::to_string(i) + ".bin"), random(kSmallSize));
    WriteFile(server / kBigName, random(kBigSize));
    fs::create_directories(link->folder() / "empty" / "main");
    const std::string url = "http://" + std::string(BadLink::kServerAddress) + ":80/DomesticVersion/Android";
    auto version = [&](const fs::path& root, const std::string& v, const fs::path& out) {
      const auto r = RunCommand(ContentTool() + " version --root " + root.string() + " --url " + url + " --version " + v +
                                " --app-version 1.1.1 --app-id com.corvane.quillmerecn -o " + out.string());
      ASSERT_EQ(r.status, 0) << r.output;
    };
    version(server, "1.0.1", link->folder() / "version.xml");
    fs::rename(link->folder() / "version.xml", server / "version.xml");
    WriteFile(package / "Resources" / "package.json", R"({"firstScene": "Scenes/Start"})");
    WriteFile(package / "Resources" / "Scenes" / "Start.json",
              R"({"objects": [{"name": "Main", "components": [{"type": "Main"}]},
                              {"name": "Network", "components": [{"type": "NetworkUtility"}]}]})");
    fs::create_directories(package / "StreamingAssets");
    version(link->folder() / "empty", "1.0.0", package / "StreamingAssets" / "version.xml");
    // nginx reads everything as the user its workers run as.
    RunCommand("chmod -R a+rX " + link->folder().string());
  }

  // Starts `quillmere update` in the client's namespace on data folder `data`.
  pid_t StartUpdate(const fs::path& data, const std::vector<std::string>& extra = {}) {
    fs::remove(link->folder() / "update.log");
    std::vector<std::string> argv = {PlayerBinary(), "update", "--yes", "--quiet", "--package", package.string(),
                                     "--data", data.string(), "--version-url", Base(), "--concurrency",
                                     std::to_string(kConcurrency)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return SpawnInNetns(link->clientNetns(), argv, (link->folder() / "update.log").string());
  }

  struct Run {
    int code = -1;
    double seconds = 0;
    int64_t bytes = 0;  // payload received by the client's interface during the run
  };
  Run Update(const fs::path& data, const std::vector<std::string>& extra = {}) {
    Run r;
    const int64_t before = link->ClientPayloadBytes();
    const auto t0 = Clock::now();
    r.code = WaitOrKill(StartUpdate(data, extra), kRunBound);
    r.seconds = Since(t0);
    r.bytes = link->ClientPayloadBytes() - before;
    return r;
  }
  // curl fetching every file the update fetches (the version file too), with as many transfers
  // at once, each to its file.
  Run Curl(const fs::path& out) {
    std::ofstream cfg(link->folder() / "curl.cfg");
    auto add = [&](const std::string& name) {
      cfg << "url = \"" << Base() << "/Android/" << name << "\"\noutput = \"" << (out / name).string() << "\"\n";
    };
    add("version.xml");
    for (int i = 0; i < kSmallFiles; ++i) add("main/files/f" + std::to_string(i) + ".bin");
    add(kBigName);
    cfg.close();
    Run r;
    const int64_t before = link->ClientPayloadBytes();
    const auto t0 = Clock::now();
    r.code = WaitOrKill(SpawnInNetns(link->clientNetns(),
                                     {"curl", "-s", "--fail", "--create-dirs", "--parallel", "--parallel-max",
                                      std::to_string(kConcurrency), "-K", (link->folder() / "curl.cfg").string()}),
                        kRunBound);
    r.seconds = Since(t0);
    r.bytes = link->ClientPayloadBytes() - before;
    return r;
  }

  // Every file of the server is in `folder` with the server's bytes (so with its listed MD5).
  void ExpectAllFiles(const fs::path& folder) {
    int wrong = 0;
    for (const auto& e : fs::recursive_directory_iterator(server)) {
      if (!e.is_regular_file() || e.path().filename() == "version.xml") continue;
      const fs::path mine = folder / fs::relative(e.path(), server);
      if (!fs::exists(mine) || ReadFile(mine) != ReadFile(e.path())) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "files missing or different in " << folder;
  }

  // The big file's requests in nginx's log: status, Range asked for, body bytes sent.
  struct Request {
    int status;
    std::string range;
    int64_t bytes;
  };
  std::vector<Request> BigFileRequests() const {
    std::vector<Request> out;
    static const std::regex line(R"re(^GET \S*/main/big\.bin HTTP/\S+ (\d+) "([^"]*)" (\d+)$)re");
    std::istringstream in(nginx->accessLog());
    std::string l;
    while (std::getline(in, l)) {
      std::smatch m;
      if (std::regex_match(l, m, line)) out.push_back({std::stoi(m[1]), m[2], std::stoll(m[3])});
    }
    return out;
  }
  // The same once the log holds at least `count` of them (nginx logs a request when its
  // connection is done with it; a cut one after a while), waited for within a bound.
  std::vector<Request> BigFileRequestsOnceLogged(size_t count) const {
    const auto until = Clock::now() + std::chrono::seconds(30);
    auto requests = BigFileRequests();
    while (requests.size() < count && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      requests = BigFileRequests();
    }
    return requests;
  }
  std::string Describe(const std::vector<Request>& requests) const {
    std::string s;
    for (const auto& r : requests) s += std::to_string(r.status) + " [" + r.range + "] " + std::to_string(r.bytes) + "; ";
    return s;
  }
  // Waits (bounded) until the big file's partial download holds at least `bytes`.
  bool BigFileReaches(const fs::path& data, pid_t pid, int64_t bytes) {
    const fs::path part = data / (std::string(kBigName) + ".qmpart");
    const auto until = Clock::now() + std::chrono::duration<double>(kRunBound);
    while (Clock::now() < until) {
      std::error_code ec;
      const auto size = fs::file_size(part, ec);
      if (!ec && static_cast<int64_t>(size) >= bytes) return true;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;  // it ended first
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The bytes of every file below `folder` (finished files, partial ones, the client's own).
  static int64_t BytesIn(const fs::path& folder) {
    int64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code sizeError;
      if (it->is_regular_file(sizeError)) total += static_cast<int64_t>(it->file_size(sizeError));
    }
    return total;
  }
  std::string UpdateLog() const { return ReadFile(link->folder() / "update.log"); }

  std::optional<BadLink> link;
  std::optional<NginxServer> nginx;
  fs::path cdn, server, package;
};

// The whole update over a slow, lossy link.
TEST_F(UpdateOverBadLink, CompletesWithNothingFetchedTwiceInTimeComparableToCurl) {
  // Two rounds (QM_BADLINK_ROUNDS: bench/badlink.sh asks for more) of curl then the update, each
  // on fresh folders; the faster of each side's runs is compared, so that one unlucky run (a burst
  // of losses, a busy machine) does not decide.
  const char* roundsSetting = std::getenv("QM_BADLINK_ROUNDS");
  const int rounds = roundsSetting ? std::max(1, std::atoi(roundsSetting)) : 2;
  std::optional<Run> curl, update;
  for (int round = 0; round < rounds; ++round) {
    const fs::path out = link->folder() / ("curl-" + std::to_string(round));
    const Run c = Curl(out);
    ASSERT_EQ(c.code, 0);
    ExpectAllFiles(out);
    TempDir data;
    const Run u = Update(data.path() / "device");
    ASSERT_EQ(u.code, 0) << UpdateLog();
    ExpectAllFiles(data.path() / "device");
    std::cout << "round " << round + 1 << ": curl " << c.seconds << " s, update " << u.seconds << " s, "
              << static_cast<double>(u.bytes) / kContentBytes << "x the content received\n";
    if (!curl || c.seconds < curl->seconds) curl = c;
    // Every run's bytes are held to the bound; the figure kept is the largest.
    if (!update || u.seconds < update->seconds) update = Run{u.code, u.seconds, std::max(u.bytes, update ? update->bytes : 0)};
    else update->bytes = std::max(update->bytes, u.bytes);
  }

  const double bytesRatio = static_cast<double>(update->bytes) / kContentBytes;
  const double timeRatio = update->seconds / curl->seconds;
  std::cout << "update over the bad link: at most " << update->bytes << " bytes received for " << kContentBytes
            << " of content (" << bytesRatio << "x; curl " << static_cast<double>(curl->bytes) / kContentBytes
            << "x), " << update->seconds << " s against curl's " << curl->seconds << " s (" << timeRatio << "x)\n";
  // What the client receives beyond the content is the version file (about 60 KB), 302 response
  // headers and the odd retransmitted segment: well under 1 %. A file fetched twice costs at least
  // 4 KiB and the big one 20 MiB; 5 % allows the link's own noise and catches the big one at once.
  EXPECT_LE(bytesRatio, 1.05);
  // Both fetch the same bytes over the same link with as many transfers at once, so the link
  // sets the pace; the update also checks each file's MD5, moves it into place and records it. A
  // half more than curl leaves room for that and for the link's randomness between the two runs,
  // and still fails an update that waits on frames or fetches one file at a time (about 3x here).
  EXPECT_LE(timeRatio, 1.5);
}

// The link goes down for 20 s (a train in a tunnel) in the middle of the big file.
TEST_F(UpdateOverBadLink, APartitionInTheBigFileStallsRetriesAndResumesWithARangeRequest) {
  TempDir data;
  const fs::path device = data.path() / "device";
  const int64_t before = link->ClientPayloadBytes();
  // A stall is noticed after 10 s without a byte (the shipped 30 s would outlast the partition,
  // and TCP would carry on by itself without any retry). The first attempt stalls 10 s into the
  // partition, the second (a second later) cannot connect until the link heals and stalls too,
  // and the third, two seconds after that, finds the link back.
  const pid_t pid = StartUpdate(device, {"--stall-timeout", "10"});
  ASSERT_TRUE(BigFileReaches(device, pid, kBigSize / 4)) << UpdateLog();
  // What the cut swallows: everything received but not yet kept in a file at that moment (the
  // segments after a loss that TCP held for the retransmission that never came, at most a window:
  // about a megabyte here). The client cannot help losing it, so it is not held against it below.
  const int64_t receivedAtCut = link->ClientPayloadBytes() - before;
  const int64_t keptAtCut = BytesIn(device);
  link->Partition(true);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  link->Partition(false);
  const int code = WaitOrKill(pid, kRunBound);
  const int64_t bytes = link->ClientPayloadBytes() - before;
  ASSERT_EQ(code, 0) << UpdateLog();
  ExpectAllFiles(device);

  // It stalled and tried again.
  EXPECT_NE(UpdateLog().find("retrying"), std::string::npos) << UpdateLog();
  // One whole answer for the big file, cut short; after it, only continuations from where the
  // partial file stopped.
  const auto requests = BigFileRequestsOnceLogged(2);
  ASSERT_GE(requests.size(), 2u) << Describe(requests);
  EXPECT_EQ(requests[0].status, 200) << Describe(requests);
  EXPECT_LT(requests[0].bytes, static_cast<int64_t>(kBigSize)) << Describe(requests);
  bool continued = false;
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].status, 200) << "a second whole download: " << Describe(requests) << UpdateLog();
    if (requests[i].status == 206 && std::regex_match(requests[i].range, std::regex(R"(bytes=[1-9][0-9]*-)"))) continued = true;
  }
  EXPECT_TRUE(continued) << Describe(requests);
  // Nothing twice: the bound of the whole update over the lossy link, once the cut's own loss is
  // left out.
  const int64_t swallowed = std::max<int64_t>(0, receivedAtCut - keptAtCut);
  std::cout << "partition in the big file: " << bytes << " bytes received for " << kContentBytes << " of content ("
            << static_cast<double>(bytes) / kContentBytes << "x), " << swallowed << " of them lost in the cut ("
            << static_cast<double>(bytes - swallowed) / kContentBytes << "x without); big file: " << Describe(requests)
            << "\n";
  EXPECT_LE(static_cast<double>(bytes - swallowed) / kContentBytes, 1.05) << bytes;
}

// The update is killed in the big file and started again on the bad link.
TEST_F(UpdateOverBadLink, AKillInTheBigFileIsResumedByTheNextStart) {
  TempDir data;
  const fs::path device = data.path() / "device";
  const pid_t pid = StartUpdate(device);
  ASSERT_TRUE(BigFileReaches(device, pid, kBigSize / 3)) << UpdateLog();
  ::kill(pid, SIGKILL);
  ASSERT_EQ(WaitOrKill(pid, 10), 128 + SIGKILL);
  // nginx logs the killed transfer once its connection is gone.
  const size_t firstRun = BigFileRequestsOnceLogged(1).size();
  ASSERT_EQ(firstRun, 1u);
  std::error_code ec;
  const auto kept = static_cast<int64_t>(fs::file_size(device / (std::string(kBigName) + ".qmpart"), ec));
  ASSERT_FALSE(ec) << "the kill left no partial file";

  const Run again = Update(device);
  ASSERT_EQ(again.code, 0) << UpdateLog();
  ExpectAllFiles(device);
  const auto requests = BigFileRequestsOnceLogged(firstRun + 1);
  ASSERT_GT(requests.size(), firstRun) << Describe(requests);
  // The next start asks for the rest of the big file, and only for that.
  for (size_t i = firstRun; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].status, 206) << Describe(requests);
    EXPECT_EQ(requests[i].range, "bytes=" + std::to_string(kept) + "-") << Describe(requests);
  }
  // The requests above show the big file continued, never fetched whole again. In bytes: the
  // second run receives the rest of the content and saves most of what the kill left on disk (a
  // third of the big file at least). The bound leaves half of the kept bytes for what a loaded
  // machine adds on this lossy link (retransmitted segments, a small file fetched again after the
  // kill cut it short); a second whole download of the big file goes past it by the other half.
  // What the first run had received but not written when it was killed (its socket's buffer, the
  // segments on the way: megabytes on this link) is lost with it and not counted here.
  EXPECT_LE(static_cast<double>(again.bytes), static_cast<double>(kContentBytes) - 0.5 * static_cast<double>(kept))
      << again.bytes << " bytes received by the second run, " << kept << " kept by the first";
}

}  // namespace
}  // namespace tests
