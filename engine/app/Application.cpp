#include "engine/app/Application.h"

#include <system_error>

#include "engine/app/Log.h"

namespace engine {
namespace {

std::string Absolute(const std::filesystem::path& p) {
  // An unset folder stays an empty string instead of turning into some location under the working
  // directory.
  if (p.empty()) return {};
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  // The path is normalised by its text alone, without resolving symbolic links: /a/../b becomes
  // /b. If it cannot be made absolute, it is returned as given. Forward slashes are used on each
  // platform.
  return (ec ? p : abs.lexically_normal()).generic_string();
}

// Normalising keeps a trailing slash, so it is removed here and callers can append "/name". The
// size test keeps the root "/" intact.
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Names match exactly, including case. Several names may share a platform, as "iOS" and
// "IPhonePlayer" do, and "Other" stands for LinuxPlayer. The strings from RuntimePlatformName for
// the listed enumerators all parse back to the same value, so a new platform needs an entry in
// both functions.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  struct Entry {
    std::string_view name;
    RuntimePlatform platform;
  };
  static constexpr Entry kEntries[] = {
      {"Android", RuntimePlatform::Android},         {"iOS", RuntimePlatform::IPhonePlayer},
      {"IPhonePlayer", RuntimePlatform::IPhonePlayer}, {"Windows", RuntimePlatform::WindowsPlayer},
      {"WindowsPlayer", RuntimePlatform::WindowsPlayer}, {"WindowsEditor", RuntimePlatform::WindowsEditor},
      {"OSX", RuntimePlatform::OSXPlayer},           {"OSXPlayer", RuntimePlatform::OSXPlayer},
      {"OSXEditor", RuntimePlatform::OSXEditor},     {"WebGL", RuntimePlatform::WebGLPlayer},
      {"WebGLPlayer", RuntimePlatform::WebGLPlayer}, {"Other", RuntimePlatform::LinuxPlayer},
      {"LinuxPlayer", RuntimePlatform::LinuxPlayer}, {"LinuxEditor", RuntimePlatform::LinuxEditor},
  };
  for (const auto& e : kEntries)
    if (e.name == name) return e.platform;
  return std::nullopt;
}

std::string_view RuntimePlatformName(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::OSXEditor: return "OSXEditor";
    case RuntimePlatform::OSXPlayer: return "OSXPlayer";
    case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
    case RuntimePlatform::WindowsEditor: return "WindowsEditor";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    case RuntimePlatform::LinuxEditor: return "LinuxEditor";
    case RuntimePlatform::WebGLPlayer: return "WebGLPlayer";
  }
  return "Unknown";
}

Application::Application(RuntimePlatform platform, AppFolders folders)
    : platform_(platform), folders_(std::move(folders)) {
  if (folders_.cache.empty() && !folders_.data.empty()) folders_.cache = folders_.data / "cache";
  // Both folders hold the client's own files (preferences, the secure store, the content with its
  // version file), each owner-only itself: a folder made here, or one that stands empty, is made
  // owner-only too. A folder already in use keeps the access its owner gave it (a data folder
  // named as /tmp or a home folder must not be closed to everyone else).
  for (const auto* folder : {&folders_.data, &folders_.cache}) {
    if (folder->empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (!std::filesystem::is_empty(*folder, ec) || ec) continue;
    std::filesystem::permissions(*folder, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, ec);
  }
  // Asked for with every content path: worked out once.
  persistentDataPath_ = WithoutTrailingSlash(Absolute(folders_.data));
  temporaryCachePath_ = WithoutTrailingSlash(Absolute(folders_.cache));
}

std::string Application::dataPath() const { return WithoutTrailingSlash(Absolute(folders_.package / "Resources")); }

std::string Application::streamingAssetsPath() const {
  std::string path = WithoutTrailingSlash(Absolute(folders_.package / "StreamingAssets"));
  if (platform_ == RuntimePlatform::Android) return "file://" + path;
  return path;
}

void Application::OpenURL(const std::string& url) {
  // Recorded before the handler runs, and also when none is installed.
  openedUrls_.push_back(url);
  Log::Info("OpenURL: {0}", url);
  if (openUrlHandler_) openUrlHandler_(url);
}

void Application::Quit() {
  // Repeated requests are logged once.
  if (!quitRequested_) Log::Info("Application.Quit");
  quitRequested_ = true;
}

}  // namespace engine
