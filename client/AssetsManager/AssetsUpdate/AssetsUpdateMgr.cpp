/*
 * Chains the steps that bring the app's content up to date: a connection check, the app version
 * comparison, decompression, the content version comparison and, when something changed, the
 * download. Update steps the task held in _curTask, and a task's completion callback either
 * creates the next task, which replaces it there, or ends the link through UpdateComplete. Two
 * flags, _isStartUpdate and _assetUpdateComplete, decide whether Update does anything, and
 * userAction holds back the app update and the download until someone agrees. Init must have set
 * the paths before a link starts, and one of the Startup methods must run before Update has any
 * effect.
 */
#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"

#include <filesystem>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppVersionComparison.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsDecompression.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsDownload.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsVersionComparison.h"
#include "AssetsManager/Utility.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/util/Excerpt.h"
#include "engine/core/Player.h"
#include "engine/lua/LuaError.h"

namespace AssetsManager::AssetsUpdate {

namespace {
// The host sits beside the instance rather than inside it because the manager's constructor reads
// it through State() while instance is still null.
struct UpdateState {
  std::string remoteHostUri = SysCfg::versionFileUrl;
  std::unique_ptr<AssetsUpdateMgr> instance;
};
UpdateState& State() { return engine::Player::Current().state().Get<UpdateState>(); }

// The error's message on the link's line; a Lua traceback (from a script's event handler) on
// its own line after it.
void LogLinkFailure(const std::exception& e) {
  engine::Log::Error(std::string("Creating task link is failed. ") + std::string(engine::lua::ErrorMessage(e)));
  const std::string_view traceback = engine::lua::ErrorTraceback(e);
  if (!traceback.empty()) engine::Log::Error(std::string(traceback));
}
}  // namespace

AssetsUpdateMgr& AssetsUpdateMgr::Instance() {
  auto& s = State();
  // The pointer is assigned only after the constructor, and so Init, has returned. Code reached
  // from Init must not call Instance(): it would still find null and build a second manager.
  if (!s.instance) s.instance = std::make_unique<AssetsUpdateMgr>();
  return *s.instance;
}

// The reference is writable, but Init builds _remoteVersionFileUri from it once. A host changed
// later reaches the connection check at once and the version file's address only after another
// Init.
std::string& AssetsUpdateMgr::remoteHostUri() { return State().remoteHostUri; }

AssetsUpdateMgr::AssetsUpdateMgr() { Init(); }

void AssetsUpdateMgr::Init() {
  const std::string root = Utility::GetLocalRootPath();
  // The paths come first because FoldLeftJournal, further down, works on _localVersionFileUri.
  _localVersionFileUri = Utility::Combine(root, versionFileName);
  _localDownloadedRemoteVersionFileUri = Utility::Combine(root, localDownloadedRemoteVersionFileName);
  // With host H and platform name P this gives "H/P/version.xml"; the slash is added here, so the
  // host is expected without one at its end.
  _remoteVersionFileUri = remoteHostUri() + engine::Format("/{0}/{1}", Utility::GetPlatformName(), versionFileName);
  FoldLeftJournal();
  _isStartUpdate = false;
  _assetUpdateComplete = false;
  userAction = EUserAction::Waiting;
  _curTask.reset();
  // Both are cleared before the read, so a repeated Init keeps nothing from the last one. If the
  // read throws, the keys stay empty but the error text is set, and signedContent() still returns
  // true.
  _contentKeys = {};
  _contentKeysError.clear();
  try {
    _contentKeys = ContentKeys::OfPackage();
  } catch (const std::exception& e) {
    // The package means to check signatures: with its keys unreadable, every version file fails.
    _contentKeysError = std::string("the package's content keys cannot be read: ") + e.what();
    engine::Log::Error(_contentKeysError);
  }
}

void AssetsUpdateMgr::FoldLeftJournal() {
  // An update that ended without writing its version file (a kill, a power loss) left the
  // journal beside it. The version file is an external interface, read raw by more than this
  // client's loader, so the journal is folded in at the start, before anything reads the file;
  // a journal that this process's running update writes stays.
  namespace fs = std::filesystem;
  // The error_code overloads keep a file system error from throwing out of Init; a failed
  // existence check counts as no journal.
  std::error_code ec;
  if (!fs::exists(Manifests::ManifestJournal::PathFor(_localVersionFileUri), ec)) return;
  if (Manifests::ManifestJournal::IsOpen(_localVersionFileUri)) return;
  if (!fs::is_regular_file(_localVersionFileUri, ec)) {
    Manifests::ManifestJournal::Remove(_localVersionFileUri);  // it extended a file that is gone
    return;
  }
  Manifests::Manifest::LoadFromFile(_localVersionFileUri);  // applies, saves, removes the journal
}

void AssetsUpdateMgr::ResetLinkState() {
  userAction = EUserAction::Waiting;
  _isStartUpdate = false;
  _assetUpdateComplete = false;
  _curTask.reset();
  std::error_code ec;
  // Drops the remote version file fetched by an earlier run, so a new link cannot pick up its
  // contents. Removing a file that does not exist is not an error.
  std::filesystem::remove(_localDownloadedRemoteVersionFileUri, ec);
  RemoveStaleVersionFileSaves();
}

void AssetsUpdateMgr::RemoveStaleVersionFileSaves() {
  // A save writes "version.xml.tmp..." beside the version file and renames it into place; a
  // process ended between the two leaves the temporary file behind. Saves finish within their
  // call, so none is in progress here.
  namespace fs = std::filesystem;
  const fs::path local(_localVersionFileUri);
  const std::string prefix = local.filename().string() + ".tmp";
  std::error_code ec;
  fs::directory_iterator it(local.parent_path(), ec), end;
  // A folder that cannot be opened or read on sets ec and ends the scan. Removal uses its own
  // error code, so one file that cannot be deleted does not stop the others from being tried.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "version.xml.tmp1" matches the prefix "version.xml.tmp", while "version.xml" and
    // "version.xml.remote" do not and are kept.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

void AssetsUpdateMgr::UnInit() { ResetLinkState(); }
void AssetsUpdateMgr::Reset() { ResetLinkState(); }

void AssetsUpdateMgr::CallOnCheckUpdateInfo(EUpdateType updateType, bool hasUpdate, const ModuleList* updateResList) {
  // Set before the event so that a handler may answer within the call by setting Update or Cancel;
  // resetting it afterwards would wipe that answer.
  userAction = EUserAction::Waiting;
  onCheckUpdateInfo.Invoke(updateType, hasUpdate, updateResList);
  // With no update there is nothing to ask, so the answer is given here and replaces whatever a
  // handler set.
  if (!hasUpdate) userAction = EUserAction::Update;
}

void AssetsUpdateMgr::CallOnProcess(const std::string& task, EUpdateResult result, float progress, float downloadSpeed,
                                    const std::string& msg) {
  onProcess.Invoke(task, result, progress, downloadSpeed, msg);
}

// Ends the link for success, failure and cancellation alike. The state is settled before the
// events are raised, so an onCompleted handler sees a finished link and can start a new one
// without its state being overwritten here. Listeners get a last onProcess at progress 1.0, even
// on failure, and then onCompleted.
void AssetsUpdateMgr::UpdateComplete(const std::string& task, ECompleteResult cr) {
  userAction = EUserAction::Waiting;
  _isStartUpdate = false;
  _assetUpdateComplete = true;
  _curTask.reset();
  if (cr == ECompleteResult::Success)
    CallOnProcess(task, EUpdateResult::Success, 1.0f, 0.0f, "update over!");
  else
    CallOnProcess(task, EUpdateResult::Failed, 1.0f, 0.0f, "update failed!");
  onCompleted.Invoke(cr);
}

// Builds a task, wires its callbacks and makes it the current one, dropping the manager's hold on
// the previous task. It does not start or step the task; Update does the stepping. onResult may be
// null, in which case the outcome moves the link no further.
template <class T>
std::shared_ptr<T> AssetsUpdateMgr::CreateTask(std::function<void(bool)> onResult) {
  auto task = std::make_shared<T>();
  const std::string className(T::kClassName);
  task->onProgress = [this, className](float progress, float downloadSpeed) {
    CallOnProcess(className, EUpdateResult::Processing, progress, downloadSpeed, "processing");
  };
  task->onComplete = [className, onResult = std::move(onResult)](TaskResult result, const std::string& msg) {
    if (result == TaskResult::Complete) {
      if (onResult) onResult(true);
    } else {
      // The message is cut to an excerpt so that a long one cannot flood the log.
      engine::Log::Error("{0} is failed. {1}", className, engine::Excerpt(msg, 1024));
      if (onResult) onResult(false);
    }
  };
  _curTask = task;
  return task;
}

void AssetsUpdateMgr::Update() {
  if (!_isStartUpdate || _assetUpdateComplete) return;
  if (!_curTask) return;
  // The local copy keeps the task alive through Step, whose completion callback may put another
  // task into _curTask or clear it.
  auto task = _curTask;
  // Only these two task types wait for the user's answer; the others are stepped whatever
  // userAction holds.
  const bool gated = dynamic_cast<Tasks::AppUpdate*>(task.get()) || dynamic_cast<Tasks::AssetsDownload*>(task.get());
  if (gated) {
    if (userAction == EUserAction::Waiting) return;
    if (userAction == EUserAction::Cancel) {
      UpdateComplete(std::string(task->className()), ECompleteResult::UserCancel);
      return;
    }
  }
  // A finished task is cleared only while it is still the current one. If its callback has already
  // created the next task, an unconditional reset would throw that task away.
  if (!task->Step() && _curTask == task) _curTask.reset();
}

void AssetsUpdateMgr::CheckNetworkAndDoSomething(std::function<void()> onConnectSuccess) {
  if (!onConnectSuccess) {
    engine::Log::Error("Connecting server is failed.");
    return;
  }
  NetworkUtility* net = NetworkUtility::Instance();
  if (!net) {
    engine::Log::Error("NetworkUtility.Instance is null.");
    // Without a NetworkUtility no callback would ever come, so the link is ended here instead of
    // leaving listeners waiting.
    UpdateComplete("AssetsVersionComparison", ECompleteResult::Unknown);
    return;
  }
  net->TryConnect(remoteHostUri(), [this, onConnectSuccess = std::move(onConnectSuccess)](bool ok) {
    if (ok) {
      onConnectSuccess();
    } else {
      UpdateComplete("AssetsVersionComparison", ECompleteResult::NetworkError);
      engine::Log::Error("没有ping通！");
    }
  });
}

void AssetsUpdateMgr::StartupDefaultTaskLink() {
  if (remoteHostUri().empty()) {
    engine::Log::Error("Remote host is empty!");
    return;
  }
  try {
    ResetLinkState();
    engine::Log::Info("===+++ CheckNetworkAndDoSomething");
    CheckNetworkAndDoSomething([this] { RunAppVersionComparison(); });
    userAction = EUserAction::Waiting;
    // Lets Update start stepping. If the check above has already ended the link,
    // _assetUpdateComplete is true and Update stays idle all the same.
    _isStartUpdate = true;
  } catch (const std::exception& e) {
    LogLinkFailure(e);
    UpdateComplete("creating task", ECompleteResult::Unknown);
  }
}

void AssetsUpdateMgr::RunAppVersionComparison() {
  // The callback needs its own task, but the task owns the callback, so a shared pointer captured
  // there would keep both alive forever. A weak pointer in a shared holder avoids the cycle; it is
  // filled once CreateTask has returned, before the task is stepped.
  auto holder = std::make_shared<std::weak_ptr<Tasks::AppVersionComparison>>();
  auto task = CreateTask<Tasks::AppVersionComparison>([this, holder](bool ok) {
    auto self = holder->lock();
    if (!ok || !self) {
      UpdateComplete("AppVersionComparison", ECompleteResult::AppVersionComparisonFailed);
      return;
    }
    if (self->HasUpdate()) {
      // The null callback means that the content steps do not follow an app update. CreateTask
      // replaces _curTask here, and self keeps the finished comparison alive so that appId() can
      // still be read.
      auto appUpdate = CreateTask<Tasks::AppUpdate>(nullptr);
      appUpdate->Start(self->appId(), true);
      return;
    }
    engine::Log::Info("===--- AssetsDecompression");
    RunDecompression();
  });
  *holder = task;
}

void AssetsUpdateMgr::RunDecompression() {
  // Needs only the success flag and nothing from the task itself, so no holder is used.
  CreateTask<Tasks::AssetsDecompression>([this](bool ok) {
    if (!ok) {
      UpdateComplete("AssetsDecompression", ECompleteResult::DecompressionFailed);
      return;
    }
    engine::Log::Info("===--- AssetsVersionComparison");
    RunVersionComparison();
  });
}

void AssetsUpdateMgr::RunVersionComparison() {
  auto holder = std::make_shared<std::weak_ptr<Tasks::AssetsVersionComparison>>();
  auto task = CreateTask<Tasks::AssetsVersionComparison>([this, holder](bool ok) {
    auto self = holder->lock();
    if (!ok || !self) {
      UpdateComplete("AssetsVersionComparison", ECompleteResult::VersionComparisonFailed);
      return;
    }
    if (self->HasUpdate()) {
      engine::Log::Info("===--- AssetsDownload");
      // The module list is passed by reference from the comparison task; self keeps that task
      // alive after RunDownload has replaced it in _curTask.
      RunDownload(self->needUpdateAssetModules(), "AssetsValidation");
    } else {
      // Listeners hear that nothing is to be updated before the completion events arrive.
      CallOnCheckUpdateInfo(EUpdateType::Assets, false, nullptr);
      UpdateComplete("AssetsVersionComparison", ECompleteResult::Success);
    }
  });
  *holder = task;
}

// Success is reported under the name the caller passes, "AssetsValidation" in the link above, and
// failure under "AssetsDownload".
void AssetsUpdateMgr::RunDownload(const ModuleList& modules, const std::string& successTask) {
  auto download = CreateTask<Tasks::AssetsDownload>([this, successTask](bool ok) {
    if (ok)
      UpdateComplete(successTask, ECompleteResult::Success);
    else
      UpdateComplete("AssetsDownload", ECompleteResult::DownloadFailed);
  });
  // The manager's limits are handed over before Start, so the task begins with them in place.
  download->maxConcurrentDownloads = maxConcurrentDownloads;
  download->stallTimeoutSeconds = stallTimeoutSeconds;
  download->connectTimeoutSeconds = connectTimeoutSeconds;
  download->minSpeedBytesPerSecond = minSpeedBytesPerSecond;
  download->minSpeedWindowSeconds = minSpeedWindowSeconds;
  download->deadlineBaseSeconds = deadlineBaseSeconds;
  download->maxFileBytes = maxFileBytes;
  download->dropRetries = dropRetries;
  download->dropRetryBackoffSeconds = dropRetryBackoffSeconds;
  download->resumeDownloads = resumeDownloads;
  download->Start(modules);
}

void AssetsUpdateMgr::StartupAssetUpdateTaskLink() {
  // Brings the content up to date without the app check and the first-run set-up: the remote
  // version file is compared with the local one and the changed modules are downloaded, with the
  // same results as the default link's last two steps.
  _assetUpdateComplete = false;
  try {
    ResetLinkState();
    // Enters the link at the content comparison; from there the callbacks are the same as in the
    // default link.
    CheckNetworkAndDoSomething([this] { RunVersionComparison(); });
    userAction = EUserAction::Waiting;
    _isStartUpdate = true;
  } catch (const std::exception& e) {
    LogLinkFailure(e);
    UpdateComplete("creating task", ECompleteResult::Unknown);
  }
}

}  // namespace AssetsManager::AssetsUpdate
