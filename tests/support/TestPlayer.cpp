/*
 * Sets up a player over temporary folders and steps it by a manual clock, and provides the file
 * helpers that tests share. The constructor resets the configuration, then settles the folders,
 * platform and clock, because the player receives them all when it is created. Each Step moves the
 * clock before running the frame, so the frame sees the new time.
 */
#include "support/TestPlayer.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "ClientTypes.h"
#include "SysCfg.h"

namespace tests {

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("quillmere-test-" + std::to_string(gen() % 1000000000000ull));
    std::error_code ec;
    // The result is true only when the folder was newly made, so a name that already exists leads
    // to another draw and no two objects share a folder.
    if (std::filesystem::create_directories(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestPlayer::TestPlayer(TestPlayerOptions options) {
  RegisterClientTypes();
  // Each test player starts from the build's configuration, as a fresh process would.
  SysCfg::ResetToBuildValues();
  package_ = options.package;
  if (package_.empty()) {
    package_ = temp_.path() / "package";
    std::filesystem::create_directories(package_ / "Resources");
    std::filesystem::create_directories(package_ / "StreamingAssets");
  }
  // A data folder given by the caller lies outside temp_ unless the caller put it there, so it
  // outlives this player and a later one can continue from it. The cache folder is inside it and
  // lasts as long.
  data_ = options.data.empty() ? temp_.path() / "data" : options.data;
  auto platform = engine::ParseRuntimePlatform(options.platform);
  if (!platform) throw std::invalid_argument("unknown platform " + options.platform);
  clock_ = std::make_shared<engine::ManualClock>();
  engine::PlayerOptions po;
  po.folders = {package_, dataDir(), cacheDir()};
  po.platform = *platform;
  po.clock = clock_;
  player_ = std::make_unique<engine::Player>(std::move(po));
}

// The player goes first, while its clock and the folders under temp_ still exist.
TestPlayer::~TestPlayer() { player_.reset(); }

void TestPlayer::Step(double seconds) {
  clock_->Advance(seconds);
  player_->RunFrame();
}

// The condition is checked before the first frame, so none runs if it already holds, and once more
// at the end, so reaching it in the last allowed frame counts. With afterFrame it is evaluated
// twice per frame and should have no side effects.
bool TestPlayer::StepUntil(const std::function<bool()>& done, int maxFrames, double seconds,
                           const std::function<void()>& afterFrame) {
  for (int i = 0; i < maxFrames && !done(); ++i) {
    Step(seconds);
    if (afterFrame && !done()) afterFrame();
  }
  return done();
}

void TestPlayer::StepFrames(int frames, double seconds) {
  for (int i = 0; i < frames; ++i) Step(seconds);
}

std::filesystem::path DemoPackageDir() { return QM_PACKAGE_DIR; }

void WriteFile(const std::filesystem::path& file, std::string_view content) {
  // A bare file name has no parent, and there is then no folder to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tests
