// Last task of the default link: applies the update plan entry by entry. Each added or changed
// file is downloaded into a temporary file beside its target, checked against its MD5, moved over
// the target and recorded in the local version file, which is saved after every entry; deleted
// entries leave the version file and local storage. At the end the local content version is
// raised to the remote one. With maxConcurrentDownloads above 1, the files of the next entries are
// fetched ahead in parallel, while entries are still applied strictly in order, one per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AssetsDownload : public Task {
 public:
  static constexpr std::string_view kClassName = "AssetsDownload";
  std::string_view className() const override { return kClassName; }

  // Transfers in flight at most (the entry being applied and the ones fetched ahead).
  int maxConcurrentDownloads = 1;
  // A transfer that receives nothing for this long is retried (twice, after a short pause),
  // then fails the task with a network error.
  float stallTimeoutSeconds = 30.0f;
  // Seconds a transfer may take to connect; a time-out counts as a stall.
  float connectTimeoutSeconds = 10.0f;
  int stallRetries = 2;
  float retryBackoffSeconds = 1.0f;

  // A task that goes before it finished (the update stopped) takes its temporary files with it.
  ~AssetsDownload() override { DropTransfers(); }

  void Start(const Manifests::AssetModuleList& list);
  bool Step() override;

  int64_t totalUpdateSize() const { return _totalUpdateSize; }
  int64_t alreadyUpdateSize() const { return _alreadyUpdateSize; }
  float downloadSpeed() const { return _downloadSpeed; }

 protected:
  void Reset() override;

 private:
  using ItemPtr = std::shared_ptr<Manifests::AssetItem>;

  // One file transfer into its temporary file.
  struct Transfer {
    ItemPtr item;
    std::shared_ptr<engine::net::WebRequest> request;
    std::string tempPath;
    int attempts = 0;
    double retryAt = -1.0;  // real time of the next attempt after a stall
    bool finished = false;
    int64_t bytes = 0;
  };

  bool DownloadResourceFile(const ItemPtr& resItem);
  bool ValidationResourceFile(const ItemPtr& resItem);
  bool AddOrModifyItemToLocalVersionFile(const ItemPtr& addOrModifyItem);
  bool RemoveItemFromLocalVersionFile(const ItemPtr& removedItem);
  bool ModifyAssetsVersion();
  void UpdateProgress(int64_t curDownloadedBytes);

  // Starts or resumes the transfer of an entry; false (outcome recorded) on a fatal error.
  bool PumpTransfer(Transfer& t, bool current);
  void StartTransfer(Transfer& t);
  void PrefetchAhead();
  int64_t BytesInFlight() const;
  void DropTransfers();
  // An entry the client may apply: a file inside its module's folder and, unless it is deleted,
  // an http or https address.
  static bool IsAcceptableEntry(const std::string& module, const Manifests::AssetItem& item);
  // The same for the entry being applied; a refusal records the outcome (false).
  bool CheckEntry(const ItemPtr& item);

  Manifests::AssetModuleList _updateModuleList;
  std::shared_ptr<Manifests::AssetModule> _curUpdateModule;
  Manifests::AssetItemList _curModuleUpdateList;
  std::shared_ptr<Manifests::Manifest> _localVersionFile;
  bool _started = false;
  int64_t _totalUpdateSize = 0;
  int64_t _alreadyUpdateSize = 0;
  int64_t _perSecondStartdownloaded = 0;
  float _perSecondStartTime = 0.0f;
  float _downloadSpeed = 0.0f;

  // Transfers by entry (the entry being applied and those fetched ahead).
  std::unordered_map<const Manifests::AssetItem*, Transfer> _transfers;
  // Entries of plan modules not yet taken, read once when fetching ahead reaches them.
  std::unordered_map<const Manifests::AssetModule*, std::shared_ptr<Manifests::AssetItemList>> _moduleEntries;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks
