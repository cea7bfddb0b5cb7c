// What a server's version file may do to the device's files: it reaches content inside module
// folders and nothing else (not the preferences, the version files, the cache folder, or a file
// through a symbolic link), a dropped module leaves no entries behind, and a file that is not a
// version file is a failed comparison. The client's own files are owner-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
using Manifests::Manifest;
namespace fs = std::filesystem;

std::string Item(const std::string& name, const std::string& bytes, const std::string& url) {
  return "<item name=\"" + name + "\" type=\"file\" size=\"" + std::to_string(bytes.size()) + "\" md5=\"" +
         Md5Of(bytes) + "\" url=\"" + url + "\" />";
}

std::string VersionFile(const std::string& version, const std::string& modules) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asset version=\"" + version +
         "\" appVersion=\"1.1.1\" appId=\"a\">" + modules + "</asset>\n";
}

std::string Module(const std::string& name, const std::string& items) {
  return "<module name=\"" + name + "\" valid=\"true\" auto=\"true\" desc=\"\">" + items + "</module>";
}

// The permission bits of a path itself (a link is not followed); -1 when there is nothing.
int Mode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class LocalFilesTest : public UpdateFixture {
 protected:
  // A device that has run its first-run set-up (local version 1.0.0, "main" with a.txt).
  void Installed() {
    ContentVersion pkg;
    pkg.modules["main"] = {{"main/a.txt", "a"}};
    SetPackage(pkg);
    Publish(pkg);
    ASSERT_EQ(RunLink(), ECompleteResult::Success);
    Relaunch();
  }
  // Serves a version file of the given text, with `files` (server path -> bytes) beside it.
  void Serve(const std::string& versionXml, const std::map<std::string, std::string>& files = {}) {
    fs::remove_all(ServerDir());
    fs::create_directories(ServerDir());
    for (const auto& [name, bytes] : files) WriteFile(ServerDir() / name, bytes);
    WriteFile(ServerDir() / "version.xml", versionXml);
  }
  std::string LocalVersion() {
    auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
    return local ? local->GetVersion() : "unreadable";
  }

  TempDir outside;  // a folder outside the data folder that must stay as it is
};

TEST_F(LocalFilesTest, EntriesReachOnlyFilesInsideTheirModulesFolder) {
  Installed();
  const struct {
    const char* module;
    const char* name;
    ECompleteResult expected;
  } cases[] = {
      {"main", "preferences.sqlite", ECompleteResult::DownloadFailed},
      {"main", "preferences.sqlite-wal", ECompleteResult::DownloadFailed},
      {"main", "version.xml", ECompleteResult::DownloadFailed},
      {"main", "version.xml.journal", ECompleteResult::DownloadFailed},
      {"main", "main", ECompleteResult::DownloadFailed},
      {"main", "cache/evil.txt", ECompleteResult::DownloadFailed},     // another folder, from main
      {"main", "main/b.txt.qmpart", ECompleteResult::DownloadFailed},  // the temporary of another entry
      {"cache", "cache/evil.txt", ECompleteResult::Success},           // the cache folder is no module
      {"version.xml.remote", "version.xml.remote/x", ECompleteResult::Success},
  };
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " / " + c.name);
    const std::string evil = "not what the client wrote";
    const std::string a = Item("main/a.txt", "a", ServerUrl());
    const std::string bad = Item(c.name, evil, ServerUrl());
    const bool inMain = std::string(c.module) == "main";
    Relaunch();
    Serve(VersionFile("1.0." + std::to_string(++version),
                      inMain ? Module("main", a + bad) : Module("main", a) + Module(c.module, bad)),
          {{c.name, evil}});
    EXPECT_EQ(RunLink(), c.expected);
    std::error_code ec;
    if (fs::is_regular_file(localRoot() / c.name, ec)) {
      EXPECT_NE(ReadFile(localRoot() / c.name), evil) << "written";
    }
    EXPECT_FALSE(fs::exists(localRoot() / "cache" / "evil.txt"));
    // The client's own files still work: a new launch reads both.
    Relaunch();
    EXPECT_EQ(device->player().preferences().GetInt("IsDecompression"), 1);
    EXPECT_NE(LocalVersion(), "unreadable");
  }
}

TEST_F(LocalFilesTest, NothingIsWrittenOrDeletedThroughASymbolicLink) {
  Installed();
  const fs::path main = localRoot() / "main";
  const struct {
    const char* what;
    std::function<void()> plant;                     // links, and entries the local file lists
    std::map<std::string, std::string> server;       // main's entries on the server, besides a.txt
    ECompleteResult expected;
  } cases[] = {
      {"a dangling link at a download's temporary file",
       [&] { fs::create_symlink(outside.path() / "planted.txt", main / "b.txt.qmpart"); },
       {{"main/b.txt", "b"}}, ECompleteResult::Success},
      {"a link to a file at a download's temporary file",
       [&] { fs::create_symlink(outside.path() / "kept.txt", main / "b.txt.qmpart"); },
       {{"main/b.txt", "b through a link"}}, ECompleteResult::Success},
      {"a second name of a file at a download's temporary file (a hard link)",
       [&] { fs::create_hard_link(outside.path() / "kept.txt", main / "b.txt.qmpart"); },
       {{"main/b.txt", "b over a hard link"}}, ECompleteResult::Success},
      {"a link to a file at a download's target",
       [&] {
         fs::remove(main / "b.txt");
         fs::create_symlink(outside.path() / "kept.txt", main / "b.txt");
       },
       {{"main/b.txt", "b in place of a link"}}, ECompleteResult::Success},
      {"a folder link on the way to a new file",
       [&] { fs::create_directory_symlink(outside.path(), main / "linked"); },
       {{"main/linked/new.txt", "new"}}, ECompleteResult::DownloadFailed},
      {"a folder link on the way to a deleted file",
       [&] {
         fs::create_directory_symlink(outside.path(), main / "linked");
         auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
         local->AddItem("main", std::make_shared<Manifests::AssetItem>("main/linked/sub/old.txt", 3, Md5Of("old"),
                                                                         "u", "file"));
         local->Save();
       },
       {}, ECompleteResult::DownloadFailed},
      {"a module folder that is a link, dropped by the server",
       [&] {
         fs::create_directory_symlink(outside.path(), localRoot() / "extra");
         auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
         local->AddItem("extra", std::make_shared<Manifests::AssetItem>("extra/kept.txt", 4, Md5Of("kept"), "u", "file"));
         local->Save();
       },
       {}, ECompleteResult::Success},
  };
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(outside.path() / "kept.txt", "kept");
    WriteFile(outside.path() / "sub" / "old.txt", "old");
    Relaunch();
    c.plant();
    std::string items = Item("main/a.txt", "a", ServerUrl());
    for (const auto& [name, bytes] : c.server) items += Item(name, bytes, ServerUrl());
    Serve(VersionFile("1.1." + std::to_string(++version), Module("main", items)), c.server);
    EXPECT_EQ(RunLink(), c.expected);
    // What the link points to is as it was: nothing new, nothing gone.
    std::set<std::string> there;
    for (const auto& e : fs::recursive_directory_iterator(outside.path()))
      there.insert(fs::relative(e.path(), outside.path()).string());
    EXPECT_EQ(there, (std::set<std::string>{"kept.txt", "sub", "sub/old.txt"}));
    EXPECT_EQ(ReadFile(outside.path() / "sub" / "old.txt"), "old");
    EXPECT_EQ(ReadFile(outside.path() / "kept.txt"), "kept");
    for (const auto& [name, bytes] : c.server)
      if (c.expected == ECompleteResult::Success) {
        EXPECT_EQ(ReadFile(localRoot() / name), bytes);
        EXPECT_FALSE(fs::is_symlink(localRoot() / name)) << "a file of its own";
      }
    for (const char* link : {"main/b.txt.qmpart", "main/linked", "extra"}) fs::remove(localRoot() / link);
  }
}

TEST_F(LocalFilesTest, ADroppedModuleLeavesTheVersionFileAndMainComesBack) {
  Installed();
  // A version without "main": its folder goes, and so do its entries.
  Serve(VersionFile("1.0.1", ""));
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_FALSE(fs::exists(localRoot() / "main"));
  auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->ExistModule("main"));
  // A later version that brings it back is downloaded in full.
  Relaunch();
  Serve(VersionFile("1.0.2", Module("main", Item("main/a.txt", "a2", ServerUrl()))), {{"main/a.txt", "a2"}});
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_EQ(ReadFile(LocalFile("main/a.txt")), "a2");
  EXPECT_EQ(LocalVersion(), "1.0.2");
  EXPECT_EQ(Mode(localRoot() / "main"), 0700) << "made again owner-only";
}

// A remote document that is no version file fails the comparison; a version file whose version
// does not compare means no update, with a warning.
TEST_F(LocalFilesTest, ARemoteFileThatIsNoVersionFileFailsTheComparison) {
  Installed();
  constexpr const char* kNoUpdate = "do not compare: no update.";
  const struct {
    const char* what;
    std::string remote;
    ECompleteResult expected;
    const char* localAfter;
    bool warned;  // the versions that do not compare are logged as a warning
  } cases[] = {
      {"no asset element", "<?xml version=\"1.0\"?><html><body>maintenance</body></html>",
       ECompleteResult::VersionComparisonFailed, "1.0.0", false},
      {"another root element", "<assets version=\"1.0.1\"/>", ECompleteResult::VersionComparisonFailed, "1.0.0", false},
      {"no version", "<asset appVersion=\"1.1.1\" appId=\"a\"/>", ECompleteResult::Success, "1.0.0", true},
      {"a version that is no number", VersionFile("one.two", Module("main", Item("main/a.txt", "a2", ServerUrl()))),
       ECompleteResult::Success, "1.0.0", true},
      {"not XML at all", "maintenance", ECompleteResult::AppVersionComparisonFailed, "1.0.0", false},
      {"an older version", VersionFile("0.9.9", ""), ECompleteResult::Success, "1.0.0", false},
      {"the same version", VersionFile("1.0.0", ""), ECompleteResult::Success, "1.0.0", false},
      {"a newer version", VersionFile("1.0.1", Module("main", Item("main/a.txt", "a2", ServerUrl()))),
       ECompleteResult::Success, "1.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Relaunch();
    Serve(c.remote, {{"main/a.txt", "a2"}});
    engine::LogCapture log;
    EXPECT_EQ(RunLink(), c.expected);
    EXPECT_EQ(LocalVersion(), c.localAfter);
    EXPECT_EQ(log.ContainsSubstring(engine::LogLevel::Warning, kNoUpdate), c.warned);
    auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
    ASSERT_TRUE(local);
    EXPECT_EQ((*local)["main"].size(), 1u) << "the entries stay";
    if (c.localAfter == std::string("1.0.0")) {
      EXPECT_FALSE(fs::exists(LocalFile("main/a.txt"))) << "nothing downloaded";
    }
  }
}

TEST_F(LocalFilesTest, EntriesComeOnlyFromHttpAddresses) {
  Installed();
  // The file the entry names exists on this machine: read through file:// it would match.
  WriteFile(outside.path() / "main" / "secret.txt", "secret");
  const std::string fileUrl = "file://" + outside.path().string();
  for (const std::string& url : {fileUrl, std::string("file:///dev"), std::string("ftp://127.0.0.1/x"),
                                 std::string("no address")}) {
    SCOPED_TRACE(url);
    Relaunch();
    Serve(VersionFile("1.0.1", Module("main", Item("main/a.txt", "a", ServerUrl()) + Item("main/secret.txt", "secret", url))));
    EXPECT_EQ(RunLink(), ECompleteResult::DownloadFailed);
    EXPECT_FALSE(fs::exists(LocalFile("main/secret.txt")));
    EXPECT_EQ(LocalVersion(), "1.0.0");
  }
}

TEST_F(LocalFilesTest, TheClientsFilesAreOwnerOnly) {
  ContentVersion pkg;
  pkg.modules["main"] = {{"main/a.txt", "a"}};
  SetPackage(pkg);
  ContentVersion server = pkg;
  server.version = "1.0.1";
  server.modules["main"]["main/lua/b.lua"] = "return 1";
  Publish(server);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  const std::pair<fs::path, int> expected[] = {
      {localRoot(), 0700},
      {device->cacheDir(), 0700},
      {localRoot() / "main", 0700},
      {localRoot() / "main" / "lua", 0700},
      {localRoot() / "preferences.sqlite", 0600},
      {localRoot() / "preferences.sqlite-wal", 0600},
      {localRoot() / "preferences.sqlite-shm", 0600},
      {LocalFile("version.xml"), 0600},
      {LocalFile("version.xml.remote"), 0600},
      {LocalFile("main/lua/b.lua"), 0600},
  };
  for (const auto& [path, want] : expected) EXPECT_EQ(Mode(path), want) << std::oct << path;
}

}  // namespace
}  // namespace tests
