// `quillmere update` ended abruptly, as a kill or a crash would end it: at random moments, and at
// each fixed crash point of applying an entry. The next start must find every entry of the local
// version file backed by a file of exactly that size and MD5, the old content version until the
// last entry is applied, no temporary files of an interrupted save, and then converge.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "integration/update/UpdateFixture.h"
#include "support/Requirements.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using AssetsManager::AssetsUpdate::Manifests::ManifestJournal;

// Runs `quillmere update` in a child process; returns its pid. crashAt sets the crash point.
pid_t StartUpdate(const fs::path& package, const fs::path& data, const std::string& url, const std::string& crashAt = "",
                  int concurrency = 1) {
  const std::string bin = std::string(QM_BINARY_DIR) + "/bin/quillmere";
  const std::string c = std::to_string(concurrency);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string p = package.string(), d = data.string();
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    if (crashAt.empty())
      ::unsetenv("QM_CRASH_AT");
    else
      ::setenv("QM_CRASH_AT", crashAt.c_str(), 1);
    ::execl(bin.c_str(), bin.c_str(), "update", "--yes", "--quiet", "--package", p.c_str(), "--data", d.c_str(),
            "--version-url", url.c_str(), "--concurrency", c.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The local version file as the next start will see it: the file with its journal applied (and
// nothing folded: that is the next start's own work).
std::shared_ptr<Manifest> NextStartView(const fs::path& data) {
  const fs::path versionFile = data / "version.xml";
  if (!fs::exists(versionFile)) return nullptr;
  const std::string text = Slurp(versionFile);
  auto view = Manifest::LoadFromString(text);
  if (view) ManifestJournal::Apply(*view, ManifestJournal::Read(versionFile.string(), text));
  return view;
}

// Every entry of the local version file has a file of exactly its size and MD5. Returns the
// content version (empty without a version file, which only a run ended before the first-run
// set-up may leave, when mayBeAbsent).
std::string CheckEveryEntryHasItsFile(const fs::path& data, const std::string& what, bool mayBeAbsent = false) {
  if (mayBeAbsent && !fs::exists(data / "version.xml")) return {};
  auto local = NextStartView(data);
  EXPECT_TRUE(local) << what;
  if (!local) return {};
  for (const auto& module : local->GetModuleNames()) {
    for (const auto& item : (*local)[module]) {
      const fs::path file = data / item->name;
      if (!fs::exists(file)) {
        ADD_FAILURE() << what << ": " << item->name << " is listed without its file";
        continue;
      }
      const std::string bytes = ReadFile(file);
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), item->size) << what << ": " << item->name;
      EXPECT_EQ(Md5Of(bytes), item->md5) << what << ": " << item->name << " does not match its entry";
    }
  }
  return local->GetVersion();
}

std::vector<std::string> StaleSaves(const fs::path& data) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("version.xml.tmp", 0) == 0) found.push_back(name);
  }
  return found;
}

// Everything the server lists is on disk as listed, the version is the server's, and nothing of
// the update is left behind.
void ExpectConverged(const fs::path& data, const ContentVersion& server, const std::string& what) {
  EXPECT_FALSE(fs::exists(ManifestJournal::PathFor((data / "version.xml").string()))) << what;
  auto local = Manifest::LoadFromFile((data / "version.xml").string());
  ASSERT_TRUE(local) << what;
  EXPECT_EQ(local->GetVersion(), server.version) << what;
  for (const auto& [module, files] : server.modules) {
    EXPECT_EQ((*local)[module].size(), files.size()) << what;
    for (const auto& [name, bytes] : files) {
      ASSERT_TRUE(fs::exists(data / name)) << what << ": " << name;
      EXPECT_EQ(Md5Of(ReadFile(data / name)), Md5Of(bytes)) << what << ": " << name;
    }
  }
  EXPECT_EQ(StaleSaves(data), std::vector<std::string>{}) << what;
  for (const auto& e : fs::recursive_directory_iterator(data))
    EXPECT_NE(e.path().extension(), ".qmpart") << what << ": " << e.path();
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_NGINX();
    server = std::make_unique<NginxServer>(cdn.path());
    url = server->url() + "/DomesticVersion";
    ContentVersion pkg;
    pkg.modules["main"] = {};
    WriteHeadlessPackage(package.path(), pkg);
  }
  void Publish(const ContentVersion& c) {
    const auto dir = cdn.path() / "DomesticVersion" / "Android";
    fs::remove_all(dir);
    for (const auto& [module, files] : c.modules)
      for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
    WriteFile(dir / "version.xml", VersionXml(c, url + "/Android"));
  }

  TempDir package, cdn;
  std::unique_ptr<NginxServer> server;
  std::string url;
};

// Applying an entry passes these points in order: its file verified, moved into place, its record
// written; at the end the version raised, then the version file written (opened, written, renamed:
// "save-opened", "save-written", "fold-saved"). Each case ends the update at one passage.
TEST_F(CrashTest, EveryCrashPointLeavesAConsistentStateAndTheNextStartConverges) {
  // Version 2 is on the device; version 3 changes two files, drops two and adds three. The plan
  // applies from its end: the deletions (records 1, 2), the changes (verified 1, 2), the additions.
  ContentVersion v2;
  v2.version = "2.0.0";
  v2.modules["main"] = {{"main/keep.bin", "kept"},   {"main/mod1.bin", "mod1 v2"}, {"main/mod2.bin", "mod2 v2"},
                        {"main/del1.bin", "del1"},   {"main/del2.bin", "del2"}};
  ContentVersion v3;
  v3.version = "3.0.0";
  v3.modules["main"] = {{"main/keep.bin", "kept"},        {"main/mod1.bin", "mod1, third version"},
                        {"main/mod2.bin", "mod2 v3"},      {"main/add1.bin", "added one"},
                        {"main/sub/add2.bin", "added two"}, {"main/add3.bin", "added three"}};
  TempDir base;
  Publish(v2);
  ASSERT_EQ(Wait(StartUpdate(package.path(), base.path(), url)), 0);
  Publish(v3);

  struct Case {
    std::string point;
    int concurrency;
    bool versionRaised;  // the crash comes after the last entry and the version record
  };
  const std::vector<Case> cases = {
      {"verified:1", 1, false},      {"verified:3", 1, false},  {"renamed:1", 1, false},
      {"renamed:3", 1, false},       {"recorded:1", 1, false},  {"recorded:3", 1, false},
      {"recorded:5", 1, false},      {"renamed:4", 8, false},   {"recorded:6", 8, false},
      {"version-raised", 1, true},   {"save-opened", 1, true},  {"save-written", 1, true},
      {"fold-saved", 1, true},
  };
  for (const auto& c : cases) {
    const std::string what = c.point + " at concurrency " + std::to_string(c.concurrency);
    TempDir data;
    fs::copy(base.path(), data.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(Wait(StartUpdate(package.path(), data.path(), url, c.point, c.concurrency)), -SIGKILL)
        << what << ": the crash point was never reached";
    if (c.point.rfind("save-", 0) == 0) {
      EXPECT_FALSE(StaleSaves(data.path()).empty()) << what << ": the kill did not land inside a save";
    }

    // The next start, as the player sees the folder.
    const std::string version = CheckEveryEntryHasItsFile(data.path(), what);
    EXPECT_EQ(version, c.versionRaised ? "3.0.0" : "2.0.0") << what;

    ASSERT_EQ(Wait(StartUpdate(package.path(), data.path(), url)), 0) << what;
    ExpectConverged(data.path(), v3, what);
    EXPECT_FALSE(fs::exists(data.path() / "main" / "del1.bin")) << what;
  }
}

// A run that ended with a journal left leaves the fold to the next start's first load of the
// version file. That fold is cut short too, at each of its points (the version file's temporary
// file opened, written; the file replaced before the journal goes): the start after it must still
// find every entry backed by its file and the old version, and then converge.
TEST_F(CrashTest, AFoldAtTheNextStartCutShortLeavesAConsistentState) {
  ContentVersion v2;
  v2.version = "2.0.0";
  v2.modules["main"] = {{"main/keep.bin", "kept"}, {"main/mod1.bin", "mod1 v2"}, {"main/del1.bin", "del1"}};
  ContentVersion v3;
  v3.version = "3.0.0";
  v3.modules["main"] = {{"main/keep.bin", "kept"},
                        {"main/mod1.bin", "mod1, third version"},
                        {"main/add1.bin", "added one"},
                        {"main/add2.bin", "added two"}};
  TempDir base;
  Publish(v2);
  ASSERT_EQ(Wait(StartUpdate(package.path(), base.path(), url)), 0);
  Publish(v3);
  // The first run records the deletion, then the change, and ends there: a journal of two
  // records that nothing folded.
  ASSERT_EQ(Wait(StartUpdate(package.path(), base.path(), url, "recorded:2")), -SIGKILL);
  const fs::path journal = ManifestJournal::PathFor((base.path() / "version.xml").string());
  ASSERT_TRUE(fs::exists(journal));

  for (const std::string point : {"save-opened", "save-written", "fold-saved"}) {
    TempDir data;
    fs::copy(base.path(), data.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(Wait(StartUpdate(package.path(), data.path(), url, point)), -SIGKILL) << point;
    const std::string text = Slurp(data.path() / "version.xml");
    auto plain = Manifest::LoadFromString(text);
    ASSERT_TRUE(plain) << point;
    auto lists = [&](const std::string& name) {
      for (const auto& e : (*plain)["main"])
        if (e->name == name) return true;
      return false;
    };
    if (point == "fold-saved") {
      // The fold wrote the version file with the journal's records; the journal it did not get to
      // remove extends the old text, so nothing applies it a second time.
      EXPECT_FALSE(lists("main/del1.bin")) << point;
      EXPECT_TRUE(fs::exists(ManifestJournal::PathFor((data.path() / "version.xml").string()))) << point;
    } else {
      EXPECT_FALSE(StaleSaves(data.path()).empty()) << point << ": the kill did not land inside a save";
      EXPECT_TRUE(lists("main/del1.bin")) << point << ": the file was replaced before the kill";
    }
    EXPECT_EQ(CheckEveryEntryHasItsFile(data.path(), point), "2.0.0") << point;

    ASSERT_EQ(Wait(StartUpdate(package.path(), data.path(), url)), 0) << point;
    ExpectConverged(data.path(), v3, point);
  }
}

// The update is killed at random moments, restarted each time; the kills must land inside the
// update (entries applied, not all), a reader must find a complete version file at every moment,
// and the last run must succeed and leave every file the server lists on disk with its MD5.
TEST_F(CrashTest, KilledUpdatesRecoverAndEndConsistent) {
  ContentVersion remote;
  remote.version = "2.0.0";
  std::mt19937 rng(20261222);
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    std::string bytes(4096 + rng() % 20000, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    remote.modules["main"]["main/files/f" + std::to_string(i) + ".bin"] = bytes;
  }
  Publish(remote);

  // How long a whole update takes here, so the kills land inside one.
  TempDir calibration;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartUpdate(package.path(), calibration.path(), url)), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  TempDir dataDir;
  const fs::path data = dataDir.path() / "device";
  fs::create_directories(data);
  const fs::path versionFile = data / "version.xml";

  // A reader beside the update: whenever the version file is there, it is a complete document.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      std::ifstream in(versionFile, std::ios::binary);
      if (!in) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      std::ostringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      pugi::xml_document doc;
      if (!doc.load_buffer(text.data(), text.size()) || !doc.child("asset")) ++torn;
      ++reads;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  int midUpdate = 0;
  size_t before = 0;  // entries applied before this run
  // The window the kills are drawn from follows what the runs do on this machine at this moment:
  // a run that applied nothing was killed too soon (the next kills come later), one that
  // finished too late (they come sooner).
  int64_t low = whole.count() / 20, high = whole.count() * 9 / 10;
  for (int attempt = 0; attempt < 60 && midUpdate < 4; ++attempt) {
    const int64_t at = std::uniform_int_distribution<int64_t>(low, high)(rng);
    const pid_t pid = StartUpdate(package.path(), data, url);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    if (Wait(pid) != -SIGKILL) {
      // This run was faster than the measured one and finished: start over, killing sooner.
      fs::remove_all(data);
      fs::create_directories(data);
      before = 0;
      high = std::max<int64_t>(at * 3 / 4, 1000);
      low = std::min(low, high / 2);
      continue;
    }
    // Whatever the moment, the next start finds every entry backed by its file.
    const std::string what = "kill " + std::to_string(attempt);
    const std::string version = CheckEveryEntryHasItsFile(data, what, true);
    // Inside the update: this run applied entries, and not all of them.
    auto view = NextStartView(data);
    const size_t n = view && view->ExistModule("main") ? (*view)["main"].size() : 0;
    if (version == "1.0.0" && n > before && n < static_cast<size_t>(files)) {
      ++midUpdate;
    } else if (n <= before) {
      low = std::min(at + (high - at) / 2, high);
      if (low >= high) high = low + low / 2;
    }
    before = n;
  }
  EXPECT_GE(midUpdate, 4) << "the kills did not land inside the update";
  ASSERT_EQ(Wait(StartUpdate(package.path(), data, url)), 0);
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "a reader found an incomplete version file";
  ExpectConverged(data, remote, "after the kills");
}

}  // namespace
}  // namespace tests
