/*
 * Announces through AssetsUpdateMgr whether a new app version is needed, and opens the package
 * address on request. OpenAppStore() looks for an app id and hands it to the overload, which only
 * checks that it isn't empty: the address opened doesn't depend on it.
 */
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "BuildSettings.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"

namespace AssetsManager::AssetsUpdate::Tasks {

using Manifests::Manifest;

void AppUpdate::Start(const std::string& appId, bool needUpdate) {
  engine::Log::Info("EEE============================开始APP更新============================");
  if (appId.empty()) {
    engine::Log::Error("appId is empty.");
    return;
  }
  // Stored before the announcement, so a listener that reads this task already sees the new
  // values.
  _appId = appId;
  _needUpdate = needUpdate;
  AssetsUpdateMgr::Instance().CallOnCheckUpdateInfo(EUpdateType::App, needUpdate, nullptr);
}

void AppUpdate::OpenAppStore() {
  auto& mgr = AssetsUpdateMgr::Instance();
  std::string id;
  bool found = false;
  // The downloaded remote file comes first, then the local one, then SysCfg::appId; the next
  // source is used only when a file is absent or doesn't load.
  if (IsExsitRemoteVersionFileInLocal()) {
    if (auto remote = Manifest::LoadFromFile(mgr.localDownloadedRemoteVersionFileUri())) {
      id = remote->GetAppId();
      found = true;
    }
  }
  if (!found && IsExsitLocalVersionFile()) {
    if (auto local = Manifest::LoadFromFile(mgr.localVersionFileUri())) {
      id = local->GetAppId();
      found = true;
    }
  }
  if (!found) {
    engine::Log::Error("没有获取到远程和本地版本文件version.xml, 使用默认的APPID:{0}", SysCfg::appId);
    id = SysCfg::appId;
  }
  OpenAppStore(id);
}

void AppUpdate::OpenAppStore(const std::string& appID) {
  if (appID.empty()) {
    engine::Log::Error("appID是空");
    return;
  }
  // The installable package is the same download on every platform.
  engine::Player::Current().application().OpenURL(BuildSettings::kAppPackageUrl);
}

}  // namespace AssetsManager::AssetsUpdate::Tasks
