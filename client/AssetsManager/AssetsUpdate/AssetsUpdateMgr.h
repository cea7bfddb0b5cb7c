// Runs the content update at start-up as a link of update tasks, one at a time, each stepped once
// per frame; the completion of one task creates the next. Raises the update information, progress
// and the final result. The assets facade starts the default link and calls Update each frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/UpdateEnums.h"
#include "engine/core/Event.h"

namespace AssetsManager::AssetsUpdate {

namespace Tasks {
class Task;
}

class AssetsUpdateMgr {
 public:
  using ModuleList = std::vector<std::shared_ptr<Manifests::AssetModule>>;

  static constexpr const char* versionFileName = "version.xml";
  static constexpr const char* localDownloadedRemoteVersionFileName = "version.xml.remote";

  // The instance of the running player, created (with Init) on first access.
  static AssetsUpdateMgr& Instance();
  // Base URL of the version-file server; starts as SysCfg::versionFileUrl.
  static std::string& remoteHostUri();

  AssetsUpdateMgr();

  const std::string& localVersionFileUri() const { return _localVersionFileUri; }
  const std::string& localDownloadedRemoteVersionFileUri() const { return _localDownloadedRemoteVersionFileUri; }
  const std::string& remoteVersionFileUri() const { return _remoteVersionFileUri; }
  bool isStartUpdate() const { return _isStartUpdate; }
  bool assetUpdateComplete() const { return _assetUpdateComplete; }
  EUserAction userAction = EUserAction::Waiting;
  // Downloads in flight at once during the download task (1: one file at a time).
  int maxConcurrentDownloads = 1;
  // Limits of every request of the update (the remote version file and the content files): the
  // seconds to connect, and the seconds without any byte after which a transfer counts as stalled
  // (a stalled file download is retried, a stalled version-file request fails).
  float connectTimeoutSeconds = 10.0f;
  static constexpr float kDefaultStallTimeoutSeconds = 30.0f;
  float stallTimeoutSeconds = kDefaultStallTimeoutSeconds;
  // The largest remote version file accepted, in bytes; a larger one fails its request.
  int64_t maxVersionFileBytes = 32 * 1024 * 1024;
  // A request that averages fewer than minSpeedBytesPerSecond over minSpeedWindowSeconds ends as
  // a time-out, and every request ends after deadlineBaseSeconds plus its listed size at that
  // speed (the version file: the base alone); 0 turns a limit off.
  float minSpeedBytesPerSecond = 1024.0f;
  float minSpeedWindowSeconds = 30.0f;
  float deadlineBaseSeconds = 120.0f;
  // The largest content file accepted, in bytes, whatever its entry lists (a listed size is not
  // compared; it only weighs the progress). A file download also stops once it would not fit in
  // the disk's free space. Both only guard against a body without end.
  int64_t maxFileBytes = int64_t{2} * 1024 * 1024 * 1024;
  // A content file whose connection dropped is tried again dropRetries times, after
  // dropRetryBackoffSeconds doubled for each further drop (at most 30 s). With resumeDownloads,
  // each new attempt (and the next run, after an ended one) continues the partial file with a
  // range request where the server offers ranges; off, every attempt starts from the first byte.
  int dropRetries = 5;
  float dropRetryBackoffSeconds = 1.0f;
  bool resumeDownloads = true;

  // The package's content keys (read by Init). With any, or with a key resource that cannot be
  // read, the remote version file is accepted only with a signature that one of them verifies,
  // and entries that list a SHA-256 are checked against it; without, nothing is signed.
  const ContentKeys& contentKeys() const { return _contentKeys; }
  // Why the package's key resource is unusable (empty when it is fine or absent).
  const std::string& contentKeysError() const { return _contentKeysError; }
  bool signedContent() const { return !_contentKeys.empty() || !_contentKeysError.empty(); }

  // (updateType, hasUpdate, updateResList): is there an app or content update, and what it holds.
  engine::Event<EUpdateType, bool, const ModuleList*> onCheckUpdateInfo;
  // (task, result, progress, downloadSpeed, msg)
  engine::Event<const std::string&, EUpdateResult, float, float, const std::string&> onProcess;
  engine::Event<ECompleteResult> onCompleted;

  // Also folds a journal that an ended update left beside the local version file.
  void Init();
  void UnInit();
  void StartupDefaultTaskLink();
  void StartupAssetUpdateTaskLink();
  void Update();
  void CallOnCheckUpdateInfo(EUpdateType updateType, bool hasUpdate, const ModuleList* updateResList);

  // The task being stepped (none between tasks and after the link).
  const std::shared_ptr<Tasks::Task>& curTask() const { return _curTask; }

 private:
  void FoldLeftJournal();
  template <class T>
  std::shared_ptr<T> CreateTask(std::function<void(bool)> onResult);
  void CheckNetworkAndDoSomething(std::function<void()> onConnectSuccess);
  void UpdateComplete(const std::string& task, ECompleteResult cr);
  void CallOnProcess(const std::string& task, EUpdateResult result, float progress, float downloadSpeed,
                     const std::string& msg);
  void Reset();
  void ResetLinkState();
  // Removes temporary files that interrupted saves of the local version file left behind.
  void RemoveStaleVersionFileSaves();
  void RunAppVersionComparison();
  void RunDecompression();
  void RunVersionComparison();
  void RunDownload(const ModuleList& modules, const std::string& successTask);

  std::string _localVersionFileUri;
  std::string _localDownloadedRemoteVersionFileUri;
  std::string _remoteVersionFileUri;
  bool _isStartUpdate = false;
  bool _assetUpdateComplete = false;
  std::shared_ptr<Tasks::Task> _curTask;
  ContentKeys _contentKeys;
  std::string _contentKeysError;
};

}  // namespace AssetsManager::AssetsUpdate
