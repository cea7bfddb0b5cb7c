// quillmere update as a user meets it when things go wrong: exit codes for a server that cannot be
// found, refuses or sends something else; data folder settings that name no folder of its own;
// preferences that are no usable store; an update stopped by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "integration/update/HostileServer.h"
#include "integration/update/UpdateFixture.h"
#include "support/Requirements.h"

namespace tests {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int code;
  std::string output;  // standard output and error
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs quillmere update in `cwd` with the given folder options (after `before`, a shell command).
CommandRun Update(const fs::path& cwd, const std::string& folders, const std::string& url,
                  const std::string& before = "true") {
  const std::string cmd = "cd " + Quote(cwd.string()) + " && " + before + " && " + std::string(QM_BINARY_DIR) +
                          "/bin/quillmere update --yes --quiet " + folders + " --version-url " + Quote(url) + " 2>&1";
  CommandRun r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

class UpdateCommandFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ContentVersion c;
    c.modules["main"] = {{"main/a.txt", "a"}};
    WriteHeadlessPackage(package.path(), c);
  }
  std::string Folders(const fs::path& data) const {
    return "--package " + Quote(package.path().string()) + " --data " + Quote(data.string());
  }
  TempDir package, work;
};

// The exit codes the README lists for these failures.
TEST_F(UpdateCommandFailuresTest, ExitCodesOfAServerThatCannotBeUsed) {
  QM_REQUIRE_NGINX();
  TempDir cdn;
  NginxServer server(cdn.path());
  const fs::path dir = cdn.path() / "DomesticVersion" / "Android";
  const struct {
    const char* what;
    std::string url;
    const char* versionFile;  // served as version.xml; null: none
    int code;
  } cases[] = {
      {"a host name that does not resolve", "http://no-such-host.invalid/DomesticVersion", nullptr, 8},
      {"a refused connection", "http://127.0.0.1:1/DomesticVersion", nullptr, 4},
      {"no version file (404)", server.url() + "/DomesticVersion", nullptr, 4},
      {"a version file that is not XML", server.url() + "/DomesticVersion", "maintenance", 4},
      {"XML that is no version file", server.url() + "/DomesticVersion", "<html>maintenance</html>", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    if (c.versionFile) WriteFile(dir / "version.xml", c.versionFile);
    TempDir data;
    const CommandRun r = Update(work.path(), Folders(data.path()), c.url);
    EXPECT_EQ(r.code, c.code) << r.output;
  }
}

TEST_F(UpdateCommandFailuresTest, DataFoldersThatNameNoFolderOfTheirOwnAreRefused) {
  // The current folder holds the user's own "main": nothing may touch it.
  WriteFile(work.path() / "main" / "mine.txt", "mine");
  WriteFile(work.path() / "a-file", "a file");
  const char* cases[] = {"--data ''", "--data .", "--data ./", "--data ..", "--data /", "--data a-file",
                         "--data ok --cache ''", "--data ok --cache a-file"};
  for (const char* folders : cases) {
    SCOPED_TRACE(folders);
    const CommandRun r = Update(work.path(), "--package " + Quote(package.path().string()) + " " + folders,
                         "http://127.0.0.1:1/DomesticVersion");
    EXPECT_EQ(r.code, 105) << r.output;  // the command line's validation error
    EXPECT_TRUE(r.output.find("--data:") != std::string::npos || r.output.find("--cache:") != std::string::npos)
        << "the message names the setting: " << r.output;
    EXPECT_EQ(ReadFile(work.path() / "main" / "mine.txt"), "mine");
    EXPECT_FALSE(fs::exists(work.path() / "ok")) << "nothing created";
    EXPECT_FALSE(fs::exists(work.path() / "preferences.sqlite"));
  }
}

// Damaged preferences never abort a start: the update runs on fresh ones.
TEST_F(UpdateCommandFailuresTest, DamagedPreferencesDoNotStopTheStart) {
  TempDir data;
  WriteFile(data.path() / "preferences.sqlite", "file is not a database");
  WriteFile(data.path() / "preferences.sqlite-wal", "garbage");
  const CommandRun r = Update(work.path(), Folders(data.path()), "http://127.0.0.1:1/DomesticVersion");
  EXPECT_EQ(r.code, 4) << r.output;  // the version file could not be fetched, as without the damage
  EXPECT_NE(r.output.find("kept aside as"), std::string::npos) << r.output;
}

// A signal stops the update between two frames: the partial download goes with it. (The file is
// big enough to be written to its temporary file as it arrives; a small one waits in memory.)
TEST_F(UpdateCommandFailuresTest, AStoppedUpdateLeavesNoTemporaryFiles) {
  TempDir data;
  constexpr size_t kBig = 1 << 20;
  HostileServer server([](HostileServer& s, int fd, const std::string& path, int) {
    if (path == "/DomesticVersion/Android/version.xml") {
      ContentVersion c;
      c.version = "1.0.1";
      c.modules["main"] = {{"main/a.txt", "a"}, {"main/big.bin", std::string(kBig, 'b')}};
      return s.Respond(fd, VersionXml(c, s.url() + "/DomesticVersion/Android"));
    }
    // Half of the file, then silence.
    s.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\nConnection: close\r\n\r\n" +
                   std::string(kBig / 2, 'b'));
    s.WaitForStop();
  });
  const std::string bin = std::string(QM_BINARY_DIR) + "/bin/quillmere";
  const std::string url = server.url() + "/DomesticVersion";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(bin.c_str(), bin.c_str(), "update", "--yes", "--quiet", "--package", package.path().c_str(), "--data",
            data.path().c_str(), "--version-url", url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const fs::path part = data.path() / "main" / "big.bin.qmpart";
  // Waits for the child to reach the transfer (a process, not a frame rule: real time is all it has).
  for (int i = 0; i < 1000 && !fs::exists(part); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(part)) << "the download never started";
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, without cleaning up";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(data.path() / "main" / "big.bin"));
}

// A file size limit (ulimit -f) is met like a full disk: the write fails, the download fails with
// its exit code instead of the process being killed by SIGXFSZ, and the next run completes.
TEST_F(UpdateCommandFailuresTest, AFileSizeLimitFailsTheDownloadLikeAFullDisk) {
  TempDir data;
  const std::string big(300 * 1024, 'b');
  HostileServer server([&](HostileServer& s, int fd, const std::string& path, int) {
    if (path == "/DomesticVersion/Android/version.xml") {
      ContentVersion c;
      c.version = "1.0.1";
      c.modules["main"] = {{"main/a.txt", "a"}, {"main/big.bin", big}};
      return s.Respond(fd, VersionXml(c, s.url() + "/DomesticVersion/Android"));
    }
    s.Respond(fd, path == "/DomesticVersion/Android/main/a.txt" ? std::string("a") : big);
  });
  const std::string url = server.url() + "/DomesticVersion";
  // 100 blocks of 512 or 1024 bytes (the shell's unit): the small files fit, the big one does not.
  const CommandRun limited = Update(work.path(), Folders(data.path()), url, "ulimit -f 100");
  EXPECT_EQ(limited.code, 5) << "not killed by the signal: " << limited.output;
  EXPECT_FALSE(fs::exists(data.path() / "main" / "big.bin.qmpart"));
  const CommandRun again = Update(work.path(), Folders(data.path()), url);
  EXPECT_EQ(again.code, 0) << again.output;
  EXPECT_EQ(fs::file_size(data.path() / "main" / "big.bin"), big.size());
}

}  // namespace
}  // namespace tests
