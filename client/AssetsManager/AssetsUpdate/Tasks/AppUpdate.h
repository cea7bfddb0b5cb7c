// Announces that a new app version must be installed and then holds the link: the update screen's
// dialog sends the user to the app package (OpenAppStore), or the user cancels.
#pragma once

#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AppUpdate : public Task {
 public:
  static constexpr std::string_view kClassName = "AppUpdate";
  std::string_view className() const override { return kClassName; }

  void Start(const std::string& appId, bool needUpdate);
  // No work of its own and no end: the link's user-action gate decides.
  bool Step() override { return true; }

  // Opens the app package address, with the app id of the remote or local version file (or the
  // configured default).
  static void OpenAppStore();
  static void OpenAppStore(const std::string& appID);

  const std::string& appId() const { return _appId; }
  bool needUpdate() const { return _needUpdate; }

 private:
  std::string _appId;
  bool _needUpdate = false;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks
