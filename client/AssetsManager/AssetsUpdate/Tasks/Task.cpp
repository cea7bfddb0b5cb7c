/*
 * Steps the version file's downloads for the update tasks and keeps each task's outcome until it
 * is reported. DownloadRemoteVersionFile and CacheVersionFileFromApp start a request in _www on
 * one call and look at it again on later calls, so an empty _www means that the next request is
 * still to be started. Both return false while waiting as well as on failure; the two are told
 * apart by _curError, which stays at None until something went wrong. ReportRecordedOutcome then
 * hands that outcome to onComplete.
 */
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "engine/net/WebRequest.h"

namespace AssetsManager::AssetsUpdate::Tasks {

Task::~Task() { DestroyWWW(); }

void Task::Reset() {
  DestroyWWW();
  _signedVersionFile.reset();
}

// The outcome is stored before Reset, so msg may refer to something that Reset releases. Reset is
// virtual, so a derived task's own clean-up runs too, while _curError survives it for the later
// report.
void Task::SaveProcessInfoAndReset(TaskResult error, const std::string& msg) {
  _curError = {error, msg};
  Reset();
}

void Task::CallOnComplete(TaskResult result, const std::string& msg) {
  if (onComplete) onComplete(result, msg);
}

void Task::CallOnProgress(float p, float downloadSpeed) {
  if (onProgress) onProgress(p, downloadSpeed);
}

void Task::DestroyWWW() {
  if (_www) {
    _www->Dispose();
    _www.reset();
  }
}

// An unfinished request counts as not failed. Callers therefore test this first and isDone() after
// it; a request that passes both has succeeded and its text can be used.
bool Task::Failed(const engine::net::WebRequest& request) {
  return request.isDone() && request.result() != engine::net::WebRequestResult::Success;
}

bool Task::ReportRecordedOutcome() {
  if (_curError.first == TaskResult::None) return false;
  // Copy: the callback may replace this task.
  const auto outcome = _curError;
  CallOnComplete(outcome.first, outcome.second);
  return true;
}

bool Task::IsExsitLocalVersionFile() {
  std::error_code ec;
  return std::filesystem::is_regular_file(AssetsUpdateMgr::Instance().localVersionFileUri(), ec);
}

bool Task::IsExsitRemoteVersionFileInLocal() {
  std::error_code ec;
  return std::filesystem::is_regular_file(AssetsUpdateMgr::Instance().localDownloadedRemoteVersionFileUri(), ec);
}

// True comes once, on the call that finds the request finished. The request is dropped with it, so
// calling again after that would fetch the file anew.
bool Task::CacheVersionFileFromApp() {
  try {
    if (!_www) {
      const std::string uri = Utility::GetStreamingAssetsURI(AssetsUpdateMgr::versionFileName);
      _www = std::make_shared<engine::net::WebRequest>(uri);
      _www->Send();
      engine::Log::Info("EEE从StreamingAsset({0})缓存资源 VersionFile.xml文件到_cacheVersionFile中", uri);
    }
    if (Failed(*_www)) {
      _curError = {TaskResult::NetworkError, "copy version file to local error. " + _www->error() + _www->url()};
      return false;
    }
    if (_www->isDone()) {
      _cacheVersionFile = std::string(_www->text());
      engine::Log::Info("缓存版本文件内容：{0}", _cacheVersionFile);
      DestroyWWW();
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    _curError = {TaskResult::Unknown, e.what()};
    DestroyWWW();
    return false;
  }
}

void Task::LimitSpeed(engine::net::WebRequest& request, float minBytesPerSecond, float windowSeconds,
                      float deadlineBaseSeconds, int64_t bytes) {
  if (minBytesPerSecond > 0 && windowSeconds > 0) {
    // Rounded up, so that a fraction such as 0.4 becomes 1 instead of being cut to 0 by the cast.
    request.lowSpeedLimit = static_cast<int64_t>(std::ceil(minBytesPerSecond));
    request.lowSpeedTime = static_cast<int>(std::ceil(windowSeconds));
  }
  if (deadlineBaseSeconds > 0) {
    // With a base of 30 s, a minimum of 1000 bytes/s and 50000 bytes, extra is 50 and the timeout
    // 80 s. A negative size counts as 0, and without a minimum speed only the base applies, which
    // also avoids a division by zero. The cap of 1e9 keeps the result within an int.
    const double extra = minBytesPerSecond > 0 ? static_cast<double>(std::max<int64_t>(bytes, 0)) / minBytesPerSecond : 0;
    request.timeout = static_cast<int>(std::min(std::ceil(deadlineBaseSeconds + extra), 1e9));
  }
}

void Task::StartVersionFileRequest(const std::string& url, int64_t maxBytes) {
  auto& mgr = AssetsUpdateMgr::Instance();
  _www = std::make_shared<engine::net::WebRequest>(url);
  // A server that accepts and then stalls, or sends without end, must not hold the update.
  _www->connectTimeout = static_cast<int>(std::ceil(mgr.connectTimeoutSeconds));
  _www->stallTimeout = static_cast<int>(std::ceil(mgr.stallTimeoutSeconds));
  _www->maxBytes = maxBytes;
  LimitSpeed(*_www, mgr.minSpeedBytesPerSecond, mgr.minSpeedWindowSeconds, mgr.deadlineBaseSeconds, 0);
  _www->Send();
}

// Returns false so that the caller can return its result directly. The held version file goes
// along with the request: if it stayed, a later attempt would ask for the signature alone.
bool Task::RefuseUnsignedVersionFile(const std::string& why, const std::string& url) {
  engine::Log::Error("The signature of the version file did not verify: {0} ({1})", why, url);
  _curError = {TaskResult::NetworkError, "Download version file error." + why + url};
  _signedVersionFile.reset();
  DestroyWWW();
  return false;
}

bool Task::DownloadRemoteVersionFile() {
  try {
    auto& mgr = AssetsUpdateMgr::Instance();
    // With content keys, the version file is held in memory until its signature (fetched next)
    // verifies; only then is it written, so nothing of an unsigned file reaches the disk.
    const bool signedContent = mgr.signedContent();
    const std::string signatureUri = mgr.remoteVersionFileUri() + kSignatureSuffix;
    if (!_www) {
      // _signedVersionFile tells which of the two requests is due: while it is empty the version
      // file itself, once it is filled the signature.
      if (!_signedVersionFile) {
        StartVersionFileRequest(mgr.remoteVersionFileUri(), mgr.maxVersionFileBytes);
        engine::Log::Info("EEE从{0}下载资源 {1} 到 {2} ", _www->url(), "VersionFile",
                          mgr.localDownloadedRemoteVersionFileUri());
      } else {
        StartVersionFileRequest(signatureUri, kMaxSignatureFileBytes);
      }
    }
    if (Failed(*_www)) {
      if (_signedVersionFile) return RefuseUnsignedVersionFile("no signature: " + _www->error(), signatureUri);
      _curError = {TaskResult::NetworkError, "Download version file error." + _www->error() + _www->url()};
      return false;
    }
    if (!_www->isDone()) return false;
    if (!signedContent) {
      Utility::WriteFileBelowRoot(mgr.localDownloadedRemoteVersionFileUri(), _www->text());
      DestroyWWW();
      return true;
    }
    if (!_signedVersionFile) {
      // Filling this moves the download to its second phase. The request must be dropped at the
      // same time, or the next call would take the version file's own text for the signature.
      _signedVersionFile = std::string(_www->text());
      DestroyWWW();
      return false;  // the signature's request starts on the next call
    }
    std::string why = mgr.contentKeysError();
    // A problem with the keys skips Verify, and why then already holds the reason to report.
    const bool verified = why.empty() && mgr.contentKeys().Verify(*_signedVersionFile, _www->text(), &why);
    if (!verified) return RefuseUnsignedVersionFile(why, signatureUri);
    engine::Log::Info("The signature of the version file verified ({0})", signatureUri);
    // The bytes written are the ones just verified, taken from memory and not fetched a second
    // time.
    Utility::WriteFileBelowRoot(mgr.localDownloadedRemoteVersionFileUri(), *_signedVersionFile);
    _signedVersionFile.reset();
    DestroyWWW();
    return true;
  } catch (const std::exception& e) {
    // A refused path or a failed write arrives here as an exception, and is recorded as Unknown,
    // not as a network error.
    _curError = {TaskResult::Unknown, e.what()};
    _signedVersionFile.reset();
    DestroyWWW();
    return false;
  }
}

}  // namespace AssetsManager::AssetsUpdate::Tasks
