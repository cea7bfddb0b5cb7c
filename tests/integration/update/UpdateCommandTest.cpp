/*
 * Runs the built quillmere program's update command in a child process and judges it by exit code,
 * standard output and the files left in the data folder. Every test starts an nginx on temporary
 * folders, writes a package and a newer version file, then calls Update with one answer flag. Runs
 * that share a data folder build on each other: what one run installs is what the next one
 * compares with the server.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "integration/update/UpdateFixture.h"
#include "support/Requirements.h"

namespace tests {
namespace {

struct ToolRun {
  int code;
  std::string output;
};

// Returns after the child has ended. The paths and the URL go to the shell in single quotes, so
// they may hold spaces but no single quote. Standard error is dropped, so the output is standard
// output only.
ToolRun Update(const std::filesystem::path& package, const std::filesystem::path& data, const std::string& url,
           const std::string& answer, const std::string& output = "--quiet") {
  const std::string cmd = std::string(QM_BINARY_DIR) + "/bin/quillmere update " + answer + " " + output + " --package '" +
                          package.string() + "' --data '" + data.string() + "' --version-url '" + url + "' 2>/dev/null";
  // A code of -1 means that the program gave no exit code, because the pipe failed to open or a
  // signal ended it; real codes are 0 to 255.
  ToolRun r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The headless update's exit codes and what it prints, against a real server.
TEST(UpdateCommandTest, ExitCodesFollowTheResult) {
  QM_REQUIRE_NGINX();
  // Declared before the server, so that the folders outlive it: locals are destroyed in reverse
  // order.
  TempDir package, data, cdn;
  const auto serverDir = cdn.path() / "DomesticVersion" / "Android";
  NginxServer server(cdn.path());
  const std::string url = server.url() + "/DomesticVersion";
  ContentVersion pkg;
  pkg.modules["main"] = {{"main/a.txt", "a"}};
  WriteHeadlessPackage(package.path(), pkg);
  // One file differs from the package's listing, which gives the 1 entry in 1 module expected
  // below.
  ContentVersion remote = pkg;
  remote.version = "1.0.1";
  remote.modules["main"]["main/a.txt"] = "a2";
  // Writes only the module main, and leaves files of an earlier call in place.
  auto publish = [&](const ContentVersion& c) {
    for (const auto& [name, bytes] : c.modules.at("main")) WriteFile(serverDir / name, bytes);
    WriteFile(serverDir / "version.xml", VersionXml(c, url + "/Android"));
  };
  publish(remote);

  // Declining comes first: after the accepted run no content update would be left to announce.
  ToolRun no = Update(package.path(), data.path(), url, "--no");
  EXPECT_EQ(no.code, 7) << no.output;
  EXPECT_NE(no.output.find("Content update: 1 entries in 1 modules"), std::string::npos) << no.output;

  ToolRun yes = Update(package.path(), data.path(), url, "--yes");
  EXPECT_EQ(yes.code, 0) << yes.output;
  EXPECT_EQ(ReadFile(data.path() / "main" / "a.txt"), "a2");

  ToolRun again = Update(package.path(), data.path(), url, "--yes");
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.output.find("Content is up to date."), std::string::npos) << again.output;

  // The content is already installed, so the app version is the only difference left: 1.2.0
  // against the package's default 1.1.1. Accepting it ends with a code of its own, 10, while
  // declining gives the same 7 as for content.
  ContentVersion app = remote;
  app.appVersion = "1.2.0";
  publish(app);
  ToolRun store = Update(package.path(), data.path(), url, "--yes");
  EXPECT_EQ(store.code, 10) << store.output;
  EXPECT_NE(store.output.find("App package: "), std::string::npos) << store.output;
  EXPECT_EQ(Update(package.path(), data.path(), url, "--no").code, 7);

  server.Stop();
  // Two failure codes pass, so the test does not fix which step notices the stopped server.
  const int down = Update(package.path(), data.path(), url, "--yes").code;
  EXPECT_TRUE(down == 1 || down == 4) << down;
}

// A listed size is not compared: an entry listed smaller than its file, or with a size that is no
// number, is downloaded and accepted on its MD5.
TEST(UpdateCommandTest, AListedSizeThatIsWrongDoesNotStopTheUpdate) {
  QM_REQUIRE_NGINX();
  const std::string file(447, 'q');
  for (const char* listed : {"10", "12x", "0", ""}) {
    SCOPED_TRACE(std::string("listed size \"") + listed + "\"");
    // Fresh folders in each round; with a shared data folder the second round would find 1.0.1
    // already installed.
    TempDir package, data, cdn;
    const auto serverDir = cdn.path() / "DomesticVersion" / "Android";
    NginxServer server(cdn.path());
    const std::string url = server.url() + "/DomesticVersion";
    ContentVersion pkg;
    pkg.modules["main"] = {{"main/a.txt", "a"}};
    WriteHeadlessPackage(package.path(), pkg);
    ContentVersion remote = pkg;
    remote.version = "1.0.1";
    remote.modules["main"]["main/a.txt"] = file;
    // Changes the listed size only. The MD5 is still computed from the 447 bytes served.
    remote.sizeOverride["main/a.txt"] = listed;
    WriteFile(serverDir / "main" / "a.txt", file);
    WriteFile(serverDir / "version.xml", VersionXml(remote, url + "/Android"));

    const ToolRun yes = Update(package.path(), data.path(), url, "--yes");
    EXPECT_EQ(yes.code, 0) << yes.output;
    EXPECT_EQ(Md5Of(ReadFile(data.path() / "main" / "a.txt")), Md5Of(file));
    EXPECT_NE(ReadFile(data.path() / "version.xml").find("version=\"1.0.1\""), std::string::npos);
  }
}

// Progress lines come at most four times a second however many files arrive; the final line
// always comes. The stats line gives the entries planned and the frames run (one transfer at a
// time needs a frame per entry at least).
TEST(UpdateCommandTest, ProgressLinesAreFewWhateverTheFileCount) {
  QM_REQUIRE_NGINX();
  TempDir package, data, cdn;
  const auto serverDir = cdn.path() / "DomesticVersion" / "Android";
  NginxServer server(cdn.path());
  const std::string url = server.url() + "/DomesticVersion";
  ContentVersion pkg;
  // The module exists but is empty, so the 400 remote files are all additions.
  pkg.modules["main"] = {};
  WriteHeadlessPackage(package.path(), pkg);
  ContentVersion remote;
  remote.version = "1.0.1";
  for (int i = 0; i < 400; ++i) remote.modules["main"]["main/p/f" + std::to_string(i) + ".txt"] = std::to_string(i);
  for (const auto& [name, bytes] : remote.modules.at("main")) WriteFile(serverDir / name, bytes);
  WriteFile(serverDir / "version.xml", VersionXml(remote, url + "/Android"));

  const auto start = std::chrono::steady_clock::now();
  ToolRun run = Update(package.path(), data.path(), url, "--yes", "--stats");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.code, 0) << run.output;
  std::istringstream lines(run.output);
  int progress = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("AssetsDownload ", 0) == 0) ++progress;
  EXPECT_GE(progress, 1) << run.output;
  // The cast rounds down: a run of 1.6 s allows 2 + 6 = 8 lines. The time includes starting the
  // process, which makes the bound generous.
  EXPECT_LE(progress, 2 + static_cast<int>(seconds * 4)) << "in " << seconds << " s:\n" << run.output;
  EXPECT_NE(run.output.find("AssetsValidation update over!"), std::string::npos) << run.output;
  unsigned long frames = 0, entries = 0, steps = 0, us = 0;
  const size_t at = run.output.find("Update stats: ");
  ASSERT_NE(at, std::string::npos) << run.output;
  // sscanf returns the number of values it stored, so 4 means that the line matched up to the last
  // number.
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "Update stats: %lu frames, %lu entries planned, %lu Lua collector steps taking %lu us",
                        &frames, &entries, &steps, &us),
            4)
      << run.output;
  EXPECT_EQ(entries, 400u);
  EXPECT_GE(frames, entries);
  EXPECT_LE(steps, frames);
}

}  // namespace
}  // namespace tests
