// Base of the update tasks. A task is stepped once per frame by the update link; it records its
// outcome with SaveProcessInfoAndReset and reports it through onComplete on the following Step.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AssetsManager/AssetsUpdate/UpdateEnums.h"

namespace engine::net {
class WebRequest;
}

namespace engine::net {
class WebRequest;
}

namespace AssetsManager::AssetsUpdate::Tasks {

class Task {
 public:
  virtual ~Task();

  std::function<void(TaskResult result, const std::string& msg)> onComplete;
  std::function<void(float progress, float downloadSpeed)> onProgress;
  float progress = 0.0f;

  virtual std::string name() const { return "unknown"; }
  // The task type's class name, as the link reports it ("AssetsDownload").
  virtual std::string_view className() const = 0;
  // One frame's work. True: step again next frame. False: the outcome was reported.
  virtual bool Step() = 0;

  const std::pair<TaskResult, std::string>& curError() const { return _curError; }

 protected:
  virtual void Reset();
  void SaveProcessInfoAndReset(TaskResult error, const std::string& msg);
  void CallOnComplete(TaskResult result, const std::string& msg);
  void CallOnProgress(float progress, float downloadSpeed);
  void DestroyWWW();
  bool CacheVersionFileFromApp();
  // Downloads the remote version file into its local copy; with content keys in the package, also
  // its signature, and the copy is written only once the signature verified.
  bool DownloadRemoteVersionFile();
  static bool IsExsitLocalVersionFile();
  static bool IsExsitRemoteVersionFileInLocal();
  // A request of the update ends once it averaged less than minBytesPerSecond over windowSeconds,
  // and in any case after deadlineBaseSeconds plus the time `bytes` take at that speed, so a server
  // dripping a byte at a time cannot hold the update. Either ends it as a time-out (like a stall).
  static void LimitSpeed(engine::net::WebRequest& request, float minBytesPerSecond, float windowSeconds,
                         float deadlineBaseSeconds, int64_t bytes);

  // The steps both version comparisons take before comparing: use the remote version file this
  // run already downloaded (progress 0.5), or download it (progress 0.75 once it is on disk).
  // `step` is the comparison's own step, moved on to `compare` when the file is there.
  template <class EStep>
  void StepTowardsRemoteVersionFile(EStep& step, EStep download, EStep compare) {
    if (step == download) {
      if (DownloadRemoteVersionFile()) {
        progress = 0.75f;
        step = compare;
      }
    } else {
      progress = 0.5f;
      step = IsExsitRemoteVersionFileInLocal() ? compare : download;
    }
  }

  // Whether a finished request failed (no usable response, or an error status).
  static bool Failed(const engine::net::WebRequest& request);

  // The common head of every Step: a recorded outcome is reported (true: return false).
  bool ReportRecordedOutcome();

  std::pair<TaskResult, std::string> _curError{TaskResult::None, std::string()};
  std::shared_ptr<engine::net::WebRequest> _www;
  std::string _cacheVersionFile;

 private:
  static constexpr int64_t kMaxSignatureFileBytes = 4096;
  void StartVersionFileRequest(const std::string& url, int64_t maxBytes);
  // Ends the version file's download as failed: its signature is missing or does not verify.
  bool RefuseUnsignedVersionFile(const std::string& why, const std::string& url);
  // The downloaded version file while its signature is fetched.
  std::optional<std::string> _signedVersionFile;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks
