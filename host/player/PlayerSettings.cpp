/*
 * Carries a player command from its options to running frames. AddOptions fills in defaults and
 * registers the options, MakePlayer builds the player and applies them, LoadFirstScene opens the
 * scene the package names, and RunFrames drives the loop until a quit or a limit. The version
 * address and the trusted CA file are set through static members of SysCfg and NetworkMgr, not on
 * the player. Native answers, WAV recording or display settings that cannot be applied end the
 * process with code 2, so callers of MakePlayer get no error to handle.
 */
#include "host/player/PlayerSettings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ClientTypes.h"
#include "Main.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/SceneFile.h"
#include "engine/media/AudioMixer.h"
#include "engine/util/Json.h"
#include "net/NetworkMgr.h"
#include "host/player/NativeAnswers.h"

#ifndef QM_DEFAULT_PACKAGE
// A relative folder, so without a build-time definition the package is looked up from the current
// directory.
#define QM_DEFAULT_PACKAGE "package"
#endif

namespace host {
namespace {

// A variable that is set but empty counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/quillmere; with neither variable it is a folder under the current
// directory.
std::string DefaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quillmere";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/quillmere";
  return "quillmere-data";
}

// The data and cache folders are wiped in part by the first-run set-up and hold the client's own
// files, so a setting must name a folder of its own: not empty, not "." or ".." (the current folder
// or a parent, whatever it holds), not the file-system root, and not an existing non-folder.
std::string CheckFolderSetting(const std::string& value) {
  namespace fs = std::filesystem;
  if (value.empty()) return "is empty; give the folder to use";
  // Normalising first exposes disguised names: "saves/.." becomes "." and "a/../.." becomes "..",
  // and both are refused below.
  fs::path p = fs::path(value).lexically_normal();
  if (!p.empty() && p.filename().empty()) p = p.parent_path();  // "dir/" -> "dir"
  // "/" is caught by the root comparison, since its parent path is itself. A relative name has an
  // empty root path and so passes that part.
  if (p.empty() || p == "." || p.filename() == ".." || p == p.root_path())
    return "\"" + value + "\" names no folder of its own (the current folder, a parent or the root)";
  // The error_code form does not throw for a missing path. A folder that does not exist yet is
  // accepted.
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (fs::exists(st) && !fs::is_directory(st)) return "\"" + value + "\" exists and is not a folder";
  return {};
}

}  // namespace

void PlayerSettings::AddOptions(CLI::App& command) {
  package = QM_DEFAULT_PACKAGE;
  // The defaults must be in place before the options are added, because capture_default_str copies
  // the current value into the help text.
  data = DefaultDataFolder();
  command.add_option("--package", package, "The app package: DIR/Resources (built-in resources) and DIR/StreamingAssets")
      ->capture_default_str();
  const CLI::Validator folder(CheckFolderSetting, "DIR", "folder");
  command.add_option("--data", data, "The persistent data folder (the local root except on iOS; preferences live here)")
      ->capture_default_str()
      ->check(folder);
  // The check runs on a given value only, so leaving the option out keeps cache empty although an
  // empty folder name is refused.
  command.add_option("--cache", cache, "The temporary cache folder (the local root on iOS) [default: DATA/cache]")
      ->check(folder);
  // MakePlayer dereferences the parsed platform without a test, so every name in this list must be
  // one that ParseRuntimePlatform knows.
  command.add_option("--platform", platform, "The platform the player stands for: Android, iOS, Windows, OSX, WebGL or Other")
      ->capture_default_str()
      ->check(CLI::IsMember({"Android", "iOS", "Windows", "OSX", "WebGL", "Other"}));
  command.add_option("--version-url", versionUrl, "Development override of the version-file server's base URL");
  command.add_option("--ca-file", caFile,
                     "Trust the certificate authorities in this PEM file for the account service (a development "
                     "server's CA file); the certificate is still verified")
      ->check(CLI::ExistingFile);
  command.add_option("--native-answers", nativeAnswers,
                     "A JSON file of answers to SDK calls: {\"GoogleLogin\": [{\"operation\": \"OnLoginSuccess\", "
                     "\"argument\": \"id\", \"delay\": 30}]} (delay in frames)")
      ->check(CLI::ExistingFile);
  command.add_option("--audio", audio, "Sound output: none, default (the system's output) or an output device name")
      ->capture_default_str();
  command.add_option("--audio-wav", audioWav,
                     "Also write everything the game plays to this WAV file (16-bit stereo, 44.1 kHz), "
                     "so it can be heard where there is no sound device");
  display.AddOptions(command);
}

std::unique_ptr<engine::Player> PlayerSettings::MakePlayer() const {
  RegisterClientTypes();
  if (!versionUrl.empty()) {
    // Trailing slashes go so that the paths appended below are joined by exactly one.
    std::string url = versionUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    SysCfg::versionFileUrl = url;
    SysCfg::IosUpdateContentUrl = url + "/iOS/notice.json";
    SysCfg::AndroidUpdateContentUrl = url + "/Android/notice.json";
    SysCfg::WindowsUpdateContentUrl = url + "/Windows/notice.json";
  }
  engine::PlayerOptions options;
  options.folders.package = package;
  options.folders.data = data;
  options.folders.cache = cache;
  options.platform = *engine::ParseRuntimePlatform(platform);
  auto player = std::make_unique<engine::Player>(std::move(options));
  // A missing sound device is no reason to stop: the game runs on with a warning. A WAV file that
  // was asked for but cannot be recorded ends the process instead.
  if (std::string error; !engine::AudioMixer::Of(*player).Open(audio, error))
    engine::Log::Warning("No sound: the audio output {0} does not open ({1})", audio, error);
  if (!audioWav.empty()) {
    if (std::string error; !engine::AudioMixer::Of(*player).RecordTo(audioWav, error)) {
      std::fprintf(stderr, "--audio-wav: %s: %s\n", audioWav.c_str(), error.c_str());
      std::exit(2);
    }
  }
  if (!caFile.empty()) NetworkMgr::SetTrustedCaFile(caFile);
  if (!nativeAnswers.empty()) {
    std::string error;
    if (!LoadNativeAnswers(*player, nativeAnswers, error)) {
      std::fprintf(stderr, "--native-answers: %s\n", error.c_str());
      std::exit(2);
    }
  }
  std::string displayError;
  // Sets the screen size and may open the window, so the player is returned with its resolution
  // already fixed, before a scene is loaded.
  if (!display.Attach(*player, displayError)) {
    std::fprintf(stderr, "quillmere: %s\n", displayError.c_str());
    std::exit(2);
  }
  return player;
}

bool LoadFirstScene(engine::Player& player, bool openUpdateScreen) {
  // Set before the scene loads, so that the scene's start-up code finds the choice already made.
  Main::Options(player).openUpdateScreen = openUpdateScreen;
  auto settings = player.resources().LoadText("package");
  if (!settings) {
    engine::Log::Error("The package has no Resources/package.json.");
    return false;
  }
  auto doc = engine::json::Read(*settings);
  // The tests build on each other: the key is looked up only in an object, and its type is read
  // only when the key exists.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("firstScene") || !doc["firstScene"].is_string()) {
    engine::Log::Error("Resources/package.json does not name its first scene (\"firstScene\").");
    return false;
  }
  const std::string sceneName = doc["firstScene"].get<std::string>();
  auto text = player.resources().LoadText(sceneName);
  if (!text) {
    engine::Log::Error("The first scene {0} is not among the built-in resources.", sceneName);
    return false;
  }
  return engine::SceneFile::Load(player, sceneName, *text, false) != nullptr;
}

// Returns the number of frames run. maxFrames 0 means no limit, fps 0 means no waiting, and a quit
// requested beforehand gives 0 frames.
uint64_t RunFrames(engine::Player& player, uint64_t maxFrames, double fps, const std::function<bool()>& afterFrame) {
  using clock = std::chrono::steady_clock;
  const auto frameLength = std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0.0);
  auto next = clock::now();
  uint64_t frames = 0;
  while (!player.application().quitRequested() && (maxFrames == 0 || frames < maxFrames)) {
    player.RunFrame();
    ++frames;
    // The frame is already counted when afterFrame ends the loop by returning false.
    if (afterFrame && !afterFrame()) break;
    if (fps > 0) {
      // The deadline advances by a fixed step from the start, not from now, so late frames are
      // caught up. At 60 fps, if the first frame takes 40 ms, the deadlines at 16.7 and 33.3 ms
      // have passed and the next two frames start without a wait.
      next += std::chrono::duration_cast<clock::duration>(frameLength);
      std::this_thread::sleep_until(next);
    }
  }
  return frames;
}

}  // namespace host
