// Facts about the running application: platform, folders, reachability, URL opening, quitting.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class RuntimePlatform {
  OSXEditor,
  OSXPlayer,
  WindowsPlayer,
  WindowsEditor,
  IPhonePlayer,
  Android,
  LinuxPlayer,
  LinuxEditor,
  WebGLPlayer,
};

// Parses the names a host accepts (Android, iOS, Windows, OSX, WebGL, Other, or an enumerator name).
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);
std::string_view RuntimePlatformName(RuntimePlatform platform);

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// The folders a running player uses. The data and cache folders are created when missing and made
// owner-only (no group or other permissions).
struct AppFolders {
  std::filesystem::path package;  // the app package: Resources/ and StreamingAssets/
  std::filesystem::path data;     // persistent data folder (preferences live here)
  std::filesystem::path cache;    // temporary cache folder; empty means data/cache
};

class Application {
 public:
  Application(RuntimePlatform platform, AppFolders folders);

  RuntimePlatform platform() const { return platform_; }
  // Folder of the package's built-in data (its Resources/ folder).
  std::string dataPath() const;
  const std::string& persistentDataPath() const { return persistentDataPath_; }
  const std::string& temporaryCachePath() const { return temporaryCachePath_; }
  // The package's streaming assets. On Android this is already a URI into the package
  // ("file://" followed by the folder here), as it is on the phone; elsewhere a plain path.
  std::string streamingAssetsPath() const;
  const AppFolders& folders() const { return folders_; }

  NetworkReachability internetReachability() const { return reachability_; }
  void setInternetReachability(NetworkReachability r) { reachability_ = r; }

  // Opens a URL in the platform's browser. Desktop hosts install a handler (print it, launch
  // a browser); every call is also remembered for inspection.
  void OpenURL(const std::string& url);
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  void setOpenUrlHandler(std::function<void(const std::string&)> handler) { openUrlHandler_ = std::move(handler); }

  // Asks the host to end the application after the current frame.
  void Quit();
  bool quitRequested() const { return quitRequested_; }

 private:
  RuntimePlatform platform_;
  AppFolders folders_;
  std::string persistentDataPath_;  // absolute, without a trailing slash
  std::string temporaryCachePath_;
  NetworkReachability reachability_ = NetworkReachability::ReachableViaLocalAreaNetwork;
  std::vector<std::string> openedUrls_;
  std::function<void(const std::string&)> openUrlHandler_;
  bool quitRequested_ = false;
};

}  // namespace engine
