// A player for tests: a manual clock, fresh temporary data and cache folders, and a package
// folder (a fresh empty one by default, or the built demo package). Frames are stepped by hand.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace tests {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TestPlayerOptions {
  std::string platform = "Android";
  // Empty: a fresh empty package folder (with Resources/ and StreamingAssets/).
  std::filesystem::path package;
  // Empty: a fresh data folder. Set it to run several launches on the same device.
  std::filesystem::path data;
};

class TestPlayer {
 public:
  explicit TestPlayer(TestPlayerOptions options = {});
  explicit TestPlayer(const std::string& platform) : TestPlayer(TestPlayerOptions{platform, {}, {}}) {}
  ~TestPlayer();

  engine::Player& player() { return *player_; }
  engine::ManualClock& clock() { return *clock_; }
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path dataDir() const { return data_; }
  std::filesystem::path cacheDir() const { return data_ / "cache"; }
  std::filesystem::path packageDir() const { return package_; }

  // Advances the clock by `seconds`, then runs one frame.
  void Step(double seconds = 1.0 / 60.0);
  // Runs `frames` frames of `seconds` each.
  void StepFrames(int frames, double seconds = 1.0 / 60.0);
  // Runs frames of `seconds` until `done` holds, at most `maxFrames` of them; whether it held.
  // `afterFrame`, when given, runs after each frame that did not finish (a wait for the network).
  bool StepUntil(const std::function<bool()>& done, int maxFrames, double seconds = 1.0 / 60.0,
                 const std::function<void()>& afterFrame = {});

 private:
  TempDir temp_;
  std::filesystem::path package_;
  std::filesystem::path data_;
  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Player> player_;
};

// The demo package assembled by the build (build/package).
std::filesystem::path DemoPackageDir();
// Writes a file (creating its folders).
void WriteFile(const std::filesystem::path& file, std::string_view content);
std::string ReadFile(const std::filesystem::path& file);

}  // namespace tests
