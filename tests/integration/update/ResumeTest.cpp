// Continuing partial downloads: a partial file with its record goes on with a range request guarded
// by the record's validator, and every answer a server may give to that request ends in the right
// file (its MD5 decides), never in a stitched one. Against nginx, which serves ranges and If-Range
// itself, and against a raw server for the answers nginx never gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "AssetsManager/AssetsUpdate/Tasks/PartialDownload.h"
#include "engine/app/Log.h"
#include "engine/net/WebRequest.h"
#include "engine/net/WebRequestPump.h"
#include "integration/update/HostileServer.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
using Tasks::PartialDownload;
namespace fs = std::filesystem;

constexpr const char* kVersionPath = "/DomesticVersion/Android/version.xml";
constexpr const char* kBigPath = "/DomesticVersion/Android/main/big.bin";
// Past the size the update receives in memory, so the file goes to a partial file as it arrives.
constexpr size_t kBigSize = 320 * 1024;
constexpr size_t kPartSize = 100 * 1024;

// Bytes that differ everywhere, so a file stitched from two of them fails its MD5.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

const std::string& Big() {
  static const std::string big = Bytes(kBigSize, 1);
  return big;
}

// The status and body size of each request nginx logged for `path`.
std::vector<std::pair<int, size_t>> Answers(const std::string& log, const std::string& path) {
  std::vector<std::pair<int, size_t>> answers;
  const std::regex line("\"GET " + path + " HTTP/1\\.1\" (\\d+) (\\d+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    answers.emplace_back(std::stoi((*it)[1]), std::stoul((*it)[2]));
  return answers;
}

class ResumeTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    ContentVersion pkg;
    pkg.modules["main"] = {};
    SetPackage(pkg);
    upToDate.modules["main"] = {};
    remote.version = "1.0.1";
    remote.modules["main"] = {{"main/big.bin", Big()}};
  }

  // A device that has been through its first launch (which makes the content folders anew), on
  // the server at `hostUri`, whose version file still lists nothing new.
  void FirstLaunch(const std::string& hostUri) {
    for (const auto& e : fs::directory_iterator(localRoot())) fs::remove_all(e.path());
    Relaunch();
    AssetsUpdateMgr::remoteHostUri() = hostUri;
    mgr->Init();
    ASSERT_EQ(RunLink(), ECompleteResult::Success);
    ASSERT_EQ(infos.back().hasUpdate, false);
    Relaunch();
    AssetsUpdateMgr::remoteHostUri() = hostUri;
    mgr->Init();
  }

  fs::path Partial() const { return localRoot() / "main" / "big.bin.qmpart"; }
  fs::path Record() const { return localRoot() / "main" / "big.bin.qmresume"; }

  // What an earlier attempt left: the partial file and its record.
  void LeavePartial(const std::string& bytes, const std::string& url, const std::string& etag,
                    const std::string& lastModified = {}) {
    fs::create_directories(Partial().parent_path());
    WriteFile(Partial(), bytes);
    PartialDownload record{url, Md5Of(Big()), static_cast<int64_t>(kBigSize), etag, lastModified};
    ASSERT_TRUE(record.Write(Record().string()));
  }

  // The ETag nginx gives the published file.
  std::string ServedEtag() {
    engine::net::WebRequest head(ServerUrl() + "/main/big.bin", "HEAD");
    head.Send();
    RunUntil([&] { return head.isDone(); }, 600);
    return head.GetResponseHeader("ETag");
  }

  void ExpectInstalled() {
    ASSERT_TRUE(fs::exists(LocalFile("main/big.bin")));
    EXPECT_EQ(Md5Of(ReadFile(LocalFile("main/big.bin"))), Md5Of(Big())) << "the file is the server's, not stitched";
    EXPECT_FALSE(fs::exists(Partial()));
    EXPECT_FALSE(fs::exists(Record())) << "a done entry leaves no record";
  }

  // Runs quillmere update, ends it by `signo` in the middle of a file, and runs it again.
  void KillAndRestart(int signo);

  ContentVersion upToDate, remote;
};

// nginx answers ranges and If-Range itself: what it sent for the file shows what the client asked.
TEST_F(ResumeTest, NginxAnswersToARangeRequest) {
  struct Case {
    const char* name;
    std::string partial;            // the partial file left before the run
    bool rightEtag;                 // its record gives the served file's ETag (else an older one)
    std::string listedSize;         // the size the entry lists, when not the real one
    std::vector<std::pair<int, size_t>> answers;  // nginx's answers for the file: status, body bytes
  };
  const Case cases[] = {
      {"206 with the right range", Big().substr(0, kPartSize), true, "", {{206, kBigSize - kPartSize}}},
      {"a changed ETag: If-Range fails, the whole file comes", Bytes(kPartSize, 2), false, "", {{200, kBigSize}}},
      {"a partial file longer than the listed size is not continued", Big() + "xyz", true, "", {{200, kBigSize}}},
      {"416: the range starts past the file's end", Bytes(kBigSize + 10, 3), true, "999999999",
       {{416, 0}, {200, kBigSize}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remote.sizeOverride.clear();
    if (!c.listedSize.empty()) remote.sizeOverride["main/big.bin"] = c.listedSize;
    server = std::make_unique<NginxServer>(cdn.path());  // a fresh access log
    Publish(upToDate);
    FirstLaunch(server->url() + "/DomesticVersion");
    Publish(remote);  // item addresses name the server's port
    LeavePartial(c.partial, ServerUrl() + "/main/big.bin", c.rightEtag ? ServedEtag() : "\"5f0c-40000\"");
    EXPECT_EQ(RunLink(), ECompleteResult::Success);
    ExpectInstalled();
    auto answers = Answers(server->accessLog(), kBigPath);
    // nginx logs the error page's bytes for a 416; only its status matters.
    for (auto& a : answers)
      if (a.first == 416) a.second = 0;
    EXPECT_EQ(answers, c.answers) << server->accessLog();
  }
}

// A raw server: each row answers the file's requests its own way; what matters is the Range
// header of every request the client sent for it, and the file that results.
TEST_F(ResumeTest, AnswersNginxNeverGives) {
  const std::string etag = "\"v1\"";
  const std::string part = Big().substr(0, kPartSize);
  const std::string rest = Big().substr(kPartSize);
  const std::string range = "bytes=" + std::to_string(kPartSize) + "-";
  const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigSize) +
                              "\r\nAccept-Ranges: bytes\r\nETag: " + etag + "\r\nConnection: close\r\n\r\n";
  const std::string head206 = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(rest.size()) +
                              "\r\nContent-Range: bytes " + std::to_string(kPartSize) + "-" +
                              std::to_string(kBigSize - 1) + "/" + std::to_string(kBigSize) + "\r\nETag: " + etag +
                              "\r\nConnection: close\r\n\r\n";
  std::string fileUrl;  // the file's address on this row's server
  using Answer = std::function<void(HostileServer&, int fd, int attempt)>;
  struct Case {
    const char* name;
    bool leavePartial;   // a partial file of kPartSize bytes with a record giving `etag`
    std::function<void(const fs::path& record)> spoil;  // changes the record before the run
    bool resume;         // resumeDownloads
    Answer answer;
    std::vector<std::string> ranges;  // the Range header of each request for the file
    const char* warning;              // a part of the warning the row gives, if any
    bool fails = false;               // the download ends with DownloadFailed (after dropRetries 2)
  };
  const Answer whole = [&](HostileServer& s, int fd, int) { s.Send(fd, head200 + Big()); };
  // The first answer stops after kPartSize bytes (the connection drops), the next ones honour a
  // range that If-Range guards with the same ETag.
  const Answer dropsThenRanges = [&](HostileServer& s, int fd, int attempt) {
    if (attempt == 0) return void(s.Send(fd, head200 + part));
    if (s.RequestHeader(fd, "Range") == range && s.RequestHeader(fd, "If-Range") == etag)
      return void(s.Send(fd, head206 + rest));
    s.Send(fd, head200 + Big());
  };
  // A server that never continues a file: the first answer drops after kPartSize bytes, the next
  // one sends the whole file; `headers` say what it claims to support.
  auto dropsWith = [&](std::string headers) -> Answer {
    return [&, headers](HostileServer& s, int fd, int attempt) {
      s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigSize) + "\r\n" + headers +
                     "Connection: close\r\n\r\n" + (attempt == 0 ? part : Big()));
    };
  };
  const Case cases[] = {
      {"200 to a range request: the file starts over", true, nullptr, true, whole, {range}, nullptr},
      {"a 206 that does not continue the partial file: fetched whole", true, nullptr, true,
       [&](HostileServer& s, int fd, int attempt) {
         if (attempt > 0) return void(s.Send(fd, head200 + Big()));
         s.Send(fd, "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(kBigSize) +
                        "\r\nContent-Range: bytes 0-" + std::to_string(kBigSize - 1) + "/" + std::to_string(kBigSize) +
                        "\r\nConnection: close\r\n\r\n" + Big());
       },
       {range, ""}, "would not continue after 102400 bytes"},
      {"a server without range support (an ETag, no Accept-Ranges): a dropped transfer starts over", false,
       nullptr, true, dropsWith("ETag: " + etag + "\r\n"), {"", ""}, "broke off"},
      {"a server with ranges but only a weak ETag: a dropped transfer starts over", false, nullptr, true,
       dropsWith("Accept-Ranges: bytes\r\nETag: W/" + etag + "\r\n"), {"", ""}, "broke off"},
      {"a dropped connection continues with a range", false, nullptr, true, dropsThenRanges, {"", range}, "broke off"},
      {"a range request that gets no answer at all is asked again", true, nullptr, true,
       [&](HostileServer& s, int fd, int attempt) {
         if (attempt > 0) s.Send(fd, head206 + rest);  // the first connection closes unanswered
       },
       {range, range}, "broke off"},
      {"resuming off: a dropped connection starts over", false, nullptr, false, dropsThenRanges, {"", ""}, "broke off"},
      {"resuming off: a partial file is not continued", true, nullptr, false, whole, {""}, nullptr},
      {"a connection that drops every time: the retries end", false, nullptr, true,
       [&](HostileServer& s, int fd, int) { s.Send(fd, head200 + part); }, {"", range, range}, "broke off", true},
      {"a record of another file (its md5) is discarded", true,
       [&](const fs::path& r) {
         PartialDownload other{fileUrl, Md5Of("other"), static_cast<int64_t>(kBigSize), etag, {}};
         ASSERT_TRUE(other.Write(r.string()));
       },
       true, whole, {""}, nullptr},
      {"a record readable by others is discarded", true, [](const fs::path& r) { fs::permissions(r, fs::perms(0644)); },
       true, whole, {""}, nullptr},
      {"a torn record is discarded", true,
       [](const fs::path& r) {
         const std::string text = ReadFile(r);
         WriteFile(r, text.substr(0, text.size() - 3));
         fs::permissions(r, fs::perms(0600));
       },
       true, whole, {""}, nullptr},
  };
  // One transfer at a time (the entry being applied), and transfers run ahead of it.
  for (const int concurrency : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("maxConcurrentDownloads " + std::to_string(concurrency));
      SCOPED_TRACE(c.name);
      HostileServer hostile([&](HostileServer& s, int fd, const std::string& path, int attempt) {
        if (path == kVersionPath)
          return s.Respond(fd, VersionXml(attempt == 0 ? upToDate : remote, s.url() + "/DomesticVersion/Android"));
        if (path == kBigPath) return c.answer(s, fd, attempt);
        s.Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      });
      FirstLaunch(hostile.url() + "/DomesticVersion");
      fileUrl = hostile.url() + kBigPath;
      if (c.leavePartial) LeavePartial(part, fileUrl, etag);
      if (c.spoil) c.spoil(Record());
      mgr->resumeDownloads = c.resume;
      mgr->maxConcurrentDownloads = concurrency;
      mgr->dropRetryBackoffSeconds = 0.1f;
      if (c.fails) mgr->dropRetries = 2;
      engine::LogCapture log;
      EXPECT_EQ(RunLink(EUserAction::Update, 3000), c.fails ? ECompleteResult::DownloadFailed : ECompleteResult::Success);
      if (!c.fails) ExpectInstalled();
      EXPECT_EQ(hostile.RequestHeaders(kBigPath, "Range"), c.ranges);
      if (c.warning) {
        EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Warning, c.warning));
      }
      // Never by the last resort: a continued file that did not verify.
      EXPECT_FALSE(log.ContainsSubstring(engine::LogLevel::Warning, "does not verify"));
    }
  }
}

// Partial files that no planned entry continues (the entry is done, or no longer listed) go when
// the download starts; the one a planned entry continues stays until it is used.
TEST_F(ResumeTest, PartialFilesOfNoPlannedEntryGo) {
  Publish(upToDate);
  FirstLaunch(server->url() + "/DomesticVersion");
  Publish(remote);
  const fs::path gone = localRoot() / "main" / "gone.bin.qmpart";
  const fs::path goneRecord = localRoot() / "main" / "gone.bin.qmresume";
  const fs::path stray = localRoot() / "main" / "sub" / "stray.qmresume";
  LeavePartial(Big().substr(0, kPartSize), ServerUrl() + "/main/big.bin", ServedEtag());
  WriteFile(gone, "left by an entry the server dropped");
  PartialDownload{ServerUrl() + "/main/gone.bin", Md5Of("x"), 10, "\"g\"", {}}.Write(goneRecord.string());
  WriteFile(stray, "a record without its file");
  EXPECT_EQ(RunLink(), ECompleteResult::Success);
  ExpectInstalled();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(goneRecord));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_EQ(Answers(server->accessLog(), kBigPath), (std::vector<std::pair<int, size_t>>{{206, kBigSize - kPartSize}}));
}

// A kill in the middle of the file, or a stop by a signal: the next run continues it where the
// disk has it.
TEST_F(ResumeTest, AKilledOrStoppedUpdateContinuesTheFileOnTheNextRun) {
  for (const int signo : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signo == SIGKILL ? "killed" : "stopped by SIGTERM");
    KillAndRestart(signo);
  }
}

void ResumeTest::KillAndRestart(int signo) {
  TempDir package, data;
  ContentVersion pkg;
  pkg.modules["main"] = {};
  WriteHeadlessPackage(package.path(), pkg);
  const std::string etag = "\"k1\"";
  const size_t sent = 160 * 1024;
  HostileServer hostile([&](HostileServer& s, int fd, const std::string& path, int attempt) {
    if (path == kVersionPath) return s.Respond(fd, VersionXml(remote, s.url() + "/DomesticVersion/Android"));
    if (path != kBigPath) return void(s.Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    if (attempt == 0) {  // a part of the file, then nothing: the process is killed meanwhile
      s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigSize) + "\r\nAccept-Ranges: bytes\r\nETag: " +
                     etag + "\r\nConnection: close\r\n\r\n" + Big().substr(0, sent));
      return s.WaitForStop();
    }
    const std::string r = s.RequestHeader(fd, "Range");
    const size_t from = r.rfind("bytes=", 0) == 0 ? std::stoul(r.substr(6)) : 0;
    if (from == 0 || s.RequestHeader(fd, "If-Range") != etag) return s.Respond(fd, Big());
    s.Send(fd, "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(kBigSize - from) +
                   "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(kBigSize - 1) + "/" +
                   std::to_string(kBigSize) + "\r\nConnection: close\r\n\r\n" + Big().substr(from));
  });
  const std::string bin = std::string(QM_BINARY_DIR) + "/bin/quillmere";
  const std::string url = hostile.url() + "/DomesticVersion";
  auto run = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(bin.c_str(), bin.c_str(), "update", "--yes", "--quiet", "--package", package.path().c_str(), "--data",
              data.path().c_str(), "--version-url", url.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  };
  const fs::path part = data.path() / "main" / "big.bin.qmpart";
  const fs::path record = data.path() / "main" / "big.bin.qmresume";
  const pid_t first = run();
  ASSERT_GT(first, 0);
  // Waits for the child to have a part of the file on disk (a process: real time is all it has).
  std::error_code ec;
  for (int i = 0; i < 1000 && !(fs::exists(record) && fs::file_size(part, ec) >= 64 * 1024); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(first, signo);
  int status = 0;
  ::waitpid(first, &status, 0);
  if (signo != SIGKILL) {
    ASSERT_TRUE(WIFEXITED(status)) << "ended between two frames";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
  }
  ASSERT_TRUE(fs::exists(record)) << "the transfer never got under way";
  const size_t kept = fs::file_size(part);
  ASSERT_GT(kept, 0u);
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the record is the client's own state";

  const pid_t second = run();
  ASSERT_GT(second, 0);
  ::waitpid(second, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(hostile.RequestHeaders(kBigPath, "Range"),
            (std::vector<std::string>{"", "bytes=" + std::to_string(kept) + "-"}));
  ASSERT_TRUE(fs::exists(data.path() / "main" / "big.bin"));
  EXPECT_EQ(Md5Of(ReadFile(data.path() / "main" / "big.bin")), Md5Of(Big()));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace tests
