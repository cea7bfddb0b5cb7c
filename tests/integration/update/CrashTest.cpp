#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "integration/update/UpdateFixture.h"
#include "support/Requirements.h"

namespace tests {
namespace {

using AssetsManager::AssetsUpdate::Manifests::Manifest;

// Runs `quillmere update` in a child process; returns its pid.
pid_t StartUpdate(const std::filesystem::path& package, const std::filesystem::path& data, const std::string& url) {
  const std::string bin = std::string(QM_BINARY_DIR) + "/bin/quillmere";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string p = package.string(), d = data.string();
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execl(bin.c_str(), bin.c_str(), "update", "--yes", "--quiet", "--package", p.c_str(), "--data", d.c_str(),
            "--version-url", url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The update is killed at random moments, restarted each time; the last run must succeed and leave
// every file the server lists on disk with its listed MD5.
TEST(CrashTest, KilledUpdatesRecoverAndEndConsistent) {
  QM_REQUIRE_NGINX();
  TempDir package, data, cdn;
  const auto serverDir = cdn.path() / "DomesticVersion" / "Android";
  NginxServer server(cdn.path());

  ContentVersion pkg;
  pkg.modules["main"] = {{"main/files/keep.bin", "kept from the package"}};
  ContentVersion remote;
  remote.version = "2.0.0";
  std::mt19937 rng(20261222);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(4096 + rng() % 20000, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    remote.modules["main"]["main/files/f" + std::to_string(i) + ".bin"] = bytes;
  }
  WriteHeadlessPackage(package.path(), pkg);
  for (const auto& [name, bytes] : remote.modules["main"]) WriteFile(serverDir / name, bytes);
  const std::string url = server.url() + "/DomesticVersion";
  WriteFile(serverDir / "version.xml", VersionXml(remote, url + "/Android"));

  // How long a whole update takes here, so the kills land inside one.
  TempDir calibration;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartUpdate(package.path(), calibration.path(), url)), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  const int kills = 6;
  std::uniform_int_distribution<int64_t> delay(whole.count() / 20, whole.count() * 9 / 10);
  int interrupted = 0;
  int64_t firstDelay = whole.count() / 3;
  for (int attempt = 0; attempt < 40 && (attempt < kills || interrupted == 0); ++attempt) {
    const pid_t pid = StartUpdate(package.path(), data.path(), url);
    std::this_thread::sleep_for(std::chrono::microseconds(interrupted == 0 ? firstDelay : delay(rng)));
    ::kill(pid, SIGKILL);
    if (Wait(pid) == -SIGKILL) {
      ++interrupted;
    } else if (interrupted == 0) {
      // This run was faster than the measured one and finished: start over, killing sooner.
      std::filesystem::remove_all(data.path());
      std::filesystem::create_directories(data.path());
      firstDelay /= 2;
    }
  }
  ASSERT_EQ(Wait(StartUpdate(package.path(), data.path(), url)), 0);

  auto local = Manifest::LoadFromFile((data.path() / "version.xml").string());
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetVersion(), "2.0.0");
  for (const auto& [name, bytes] : remote.modules["main"]) {
    const auto file = data.path() / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << name;
    EXPECT_EQ(Md5Of(ReadFile(file)), Md5Of(bytes)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(data.path() / "main" / "files" / "keep.bin.qmpart"));
}

}  // namespace
}  // namespace tests
