// The update against a server that misbehaves: it stalls, stops half-way, sends without end or
// more than the entry lists. Every request of the update ends (a time-out, a stall limit or a size
// limit), a stalled file download is retried, and nothing but the verified file stays behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "engine/app/Log.h"
#include "integration/update/HostileServer.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
namespace fs = std::filesystem;

constexpr const char* kVersionPath = "/DomesticVersion/Android/version.xml";
constexpr const char* kFilePath = "/DomesticVersion/Android/main/a.txt";
const std::string kFileBytes(240, 'x');

using Behaviour = std::function<void(HostileServer&, int fd, int attempt)>;

void Stall(HostileServer& s, int, int) { s.WaitForStop(); }

// Headers, a part of the body, then silence.
void StopMidBody(HostileServer& s, int fd, int) {
  s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n<?xml version=\"1.0\"?>\n<asset");
  s.WaitForStop();
}

// A body that never ends; with announce, it also claims a length (larger than any limit here).
void Endless(HostileServer& s, int fd, bool announce) {
  s.Send(fd, std::string("HTTP/1.1 200 OK\r\n") + (announce ? "Content-Length: 10000000000\r\n" : "") +
                 "Connection: close\r\n\r\n");
  const std::string chunk(64 * 1024, ' ');
  while (s.Send(fd, chunk)) {
  }
}

class HostileServerTest : public UpdateFixture {
 protected:
  // The device updates against a server whose version file and file "main/a.txt" (listed with
  // 240 bytes) behave as given.
  std::optional<ECompleteResult> RunAgainst(Behaviour versionFile, Behaviour file,
                                            const std::function<void(AssetsUpdateMgr&)>& limits = nullptr) {
    // A new device with an empty data folder, as on a first launch.
    hostile.reset();
    const fs::path data = localRoot();
    device.reset();
    for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
    Relaunch();
    ContentVersion pkg;
    pkg.modules["main"] = {};
    SetPackage(pkg);
    const std::string listed = listedBytes, size = listedSize;
    hostile = std::make_unique<HostileServer>([=](HostileServer& s, int fd, const std::string& path, int attempt) {
      if (path == kVersionPath) {
        if (versionFile) return versionFile(s, fd, attempt);
        ContentVersion remote;
        remote.version = "1.0.1";
        remote.modules["main"] = {{"main/a.txt", listed}};
        if (!size.empty()) remote.sizeOverride["main/a.txt"] = size;
        s.Respond(fd, VersionXml(remote, s.url() + "/DomesticVersion/Android"));
      } else if (path == kFilePath) {
        if (file) return file(s, fd, attempt);
        s.Respond(fd, kFileBytes);
      } else {
        s.Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
    });
    AssetsUpdateMgr::remoteHostUri() = hostile->url() + "/DomesticVersion";
    mgr->Init();
    mgr->stallTimeoutSeconds = 1;
    mgr->connectTimeoutSeconds = 1;
    mgr->maxVersionFileBytes = 256 * 1024;
    if (maxFileBytes > 0) mgr->maxFileBytes = maxFileBytes;
    if (limits) limits(*mgr);
    return RunLink(EUserAction::Update, 3000);
  }

  void TearDown() override {
    UpdateFixture::TearDown();
    hostile.reset();
  }

  bool LeftoversIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return false;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.path().filename().string().ends_with(".qmpart")) return true;
    return false;
  }

  std::unique_ptr<HostileServer> hostile;
  // What the version file lists for "main/a.txt": the bytes whose MD5 it gives, and a listed size
  // in place of their length (when not empty); the per-file cap (when above 0).
  std::string listedBytes = kFileBytes;
  std::string listedSize;
  int64_t maxFileBytes = 0;
};

// What ended a request, as the update's error line gives it.
constexpr const char* kStalled = "Transfer stalled: no data for 1 seconds";
constexpr const char* kPastLimit = "The response passes its limit of ";

TEST_F(HostileServerTest, TheVersionFileRequestAlwaysEnds) {
  const struct {
    const char* what;
    Behaviour versionFile;
    const char* reason;
  } cases[] = {
      {"accepts and never answers", Stall, kStalled},
      {"stops in the middle of the body", StopMidBody, kStalled},
      {"sends without end", [](HostileServer& s, int fd, int) { Endless(s, fd, false); }, kPastLimit},
      {"announces more than the limit", [](HostileServer& s, int fd, int) { Endless(s, fd, true); }, kPastLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LogCapture log;
    const auto result = RunAgainst(c.versionFile, nullptr);
    ASSERT_TRUE(result) << "the update hangs";
    EXPECT_EQ(*result, ECompleteResult::AppVersionComparisonFailed);
    EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Error, c.reason)) << "ended by " << c.reason;
    EXPECT_FALSE(fs::exists(LocalFile("version.xml.remote"))) << "nothing of it is kept";
    EXPECT_FALSE(fs::exists(LocalFile("main/a.txt")));
  }
}

// A file download stops at the configured cap (never at the listed size, which is not compared)
// and leaves nothing behind; a file larger than listed, and one whose listed size is no number,
// are accepted on their MD5.
TEST_F(HostileServerTest, AFileDownloadStopsOnlyAtTheCapAndLeavesNothing) {
  constexpr int64_t kCap = 64 * 1024;
  const std::string larger(447, 'z');
  const struct {
    const char* what;
    Behaviour file;
    ECompleteResult expected;
    std::string served;  // what the file holds afterwards, when the update succeeds
  } cases[] = {
      {"sends without end, without a length", [](HostileServer& s, int fd, int) { Endless(s, fd, false); },
       ECompleteResult::DownloadFailed, ""},
      {"announces more than the cap", [](HostileServer& s, int fd, int) { Endless(s, fd, true); },
       ECompleteResult::DownloadFailed, ""},
      {"one byte more than the cap", [](HostileServer& s, int fd, int) { s.Respond(fd, std::string(kCap + 1, 'y')); },
       ECompleteResult::DownloadFailed, ""},
      {"more than listed, up to the cap", [=](HostileServer& s, int fd, int) { s.Respond(fd, larger); },
       ECompleteResult::Success, larger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LogCapture log;
    listedBytes = c.served.empty() ? kFileBytes : c.served;
    listedSize = "10";
    maxFileBytes = kCap;
    const auto result = RunAgainst(nullptr, c.file);
    ASSERT_TRUE(result) << "the update hangs";
    EXPECT_EQ(*result, c.expected);
    if (c.expected == ECompleteResult::Success) {
      EXPECT_EQ(ReadFile(LocalFile("main/a.txt")), c.served);
    } else {
      EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Error, std::string(kPastLimit) + std::to_string(kCap) + " bytes"))
          << "stopped at the cap";
      EXPECT_FALSE(fs::exists(LocalFile("main/a.txt")));
    }
    EXPECT_FALSE(LeftoversIn(localRoot())) << "a temporary file stayed behind";
  }
}

// A download that stalls is retried (twice); one that stalls every time fails the update.
TEST_F(HostileServerTest, AStalledDownloadIsRetried) {
  const struct {
    const char* what;
    Behaviour file;
    ECompleteResult expected;
    int requests;
  } cases[] = {
      {"stalls once, then answers",
       [](HostileServer& s, int fd, int attempt) { attempt == 0 ? s.WaitForStop() : s.Respond(fd, kFileBytes); },
       ECompleteResult::Success, 2},
      {"stalls after a part, then answers",
       [](HostileServer& s, int fd, int attempt) {
         if (attempt > 0) return s.Respond(fd, kFileBytes);
         s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 240\r\nConnection: close\r\n\r\nxxxx");
         s.WaitForStop();
       },
       ECompleteResult::Success, 2},
      {"stalls every time", Stall, ECompleteResult::DownloadFailed, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = RunAgainst(nullptr, c.file);
    ASSERT_TRUE(result) << "the update hangs";
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(hostile->requests(kFilePath), c.requests);
    if (c.expected == ECompleteResult::Success) {
      EXPECT_EQ(ReadFile(LocalFile("main/a.txt")), kFileBytes);
    }
    EXPECT_FALSE(LeftoversIn(localRoot()));
  }
}

}  // namespace
}  // namespace tests

namespace tests {
namespace {

// Sends headers announcing `length` bytes, then `chunk` bytes every `everyMs` until the body is
// complete or the client goes.
Behaviour Drip(size_t length, size_t chunk, int everyMs) {
  return [=](HostileServer& s, int fd, int) {
    if (!s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n"))
      return;
    for (size_t sent = 0; sent < length; sent += chunk) {
      std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
      if (!s.Send(fd, std::string(std::min(chunk, length - sent), ' '))) return;
    }
  };
}

// A server dripping its answers ends every request of the update: below the minimum speed over
// its window, or past the deadline however steady the drip.
TEST_F(HostileServerTest, ADrippingServerEndsByTheMinimumSpeedOrTheDeadline) {
  const struct {
    const char* what;
    Behaviour versionFile, file;
    ECompleteResult expected;
    const char* reason;
    int seconds;  // the update ends within this
    float window;  // the minimum speed's window: longer than the 2 s deadline where only the deadline may end it
  } cases[] = {
      {"the version file, a byte every 200 ms", Drip(1340, 1, 200), nullptr,
       ECompleteResult::AppVersionComparisonFailed, "Operation too slow", 4, 1},
      {"the version file, fast enough but without end", Drip(200000, 200, 100), nullptr,
       ECompleteResult::AppVersionComparisonFailed, "Operation timed out after", 5, 4},
      {"a content file, a byte every 200 ms (retried twice)", nullptr, Drip(240, 1, 200),
       ECompleteResult::DownloadFailed, "Operation too slow", 12, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const auto result = RunAgainst(c.versionFile, c.file, [&](AssetsUpdateMgr& m) {
      m.stallTimeoutSeconds = 30;  // every byte comes within the stall limit
      m.minSpeedBytesPerSecond = 100;
      m.minSpeedWindowSeconds = c.window;
      m.deadlineBaseSeconds = 2;
    });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result) << "the update hangs";
    EXPECT_EQ(*result, c.expected);
    EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Error, c.reason)) << "ended by " << c.reason;
    EXPECT_LT(took, std::chrono::seconds(c.seconds));
    EXPECT_FALSE(LeftoversIn(localRoot()));
  }
}

}  // namespace
}  // namespace tests
