// Last task of the default link: applies the update plan entry by entry. Each added or changed
// file is downloaded into a temporary file beside its target (hashed as it arrives), checked
// against its MD5, moved over the target and then recorded: the entry changes the local version
// file in memory and goes to the file's journal as one record (ManifestJournal); deleted entries
// are recorded before their file goes. At the end the local content version is raised (a last
// record), and the version file is written once with everything applied, which ends the journal.
// With maxConcurrentDownloads above 1, the files of the next entries are fetched ahead in
// parallel; entries are still applied strictly in order, and every entry whose file is ready is
// applied in the same frame within applyBudgetSeconds. With one transfer at a time, one entry's
// work per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "AssetsManager/AssetsUpdate/FileDigest.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"
#include "AssetsManager/LocalFolders.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AssetsDownload : public Task {
 public:
  static constexpr std::string_view kClassName = "AssetsDownload";
  std::string_view className() const override { return kClassName; }

  // Transfers in flight at most (the entry being applied and the ones fetched ahead).
  int maxConcurrentDownloads = 1;
  // With several at once: entries ahead in all (running, or finished and waiting for their turn),
  // per transfer.
  static constexpr int kAheadPerTransfer = 4;
  // A transfer that receives nothing for this long is retried (twice, after a short pause),
  // then fails the task with a network error.
  float stallTimeoutSeconds = 30.0f;
  // Seconds a transfer may take to connect; a time-out counts as a stall.
  float connectTimeoutSeconds = 10.0f;
  // The minimum speed and the overall deadline of each transfer (see AssetsUpdateMgr).
  float minSpeedBytesPerSecond = 1024.0f;
  float minSpeedWindowSeconds = 30.0f;
  float deadlineBaseSeconds = 120.0f;
  int stallRetries = 2;
  // A body longer than this (or than the disk's free space) stops its transfer: a network error.
  int64_t maxFileBytes = int64_t{2} * 1024 * 1024 * 1024;
  float retryBackoffSeconds = 1.0f;
  // A transfer whose connection dropped (reset, cut short, refused, a name not resolved) is tried
  // again this many times, after dropRetryBackoffSeconds, doubled for each further drop of the
  // same file (at most kMaxDropBackoffSeconds); then it fails the task with a network error.
  int dropRetries = 5;
  float dropRetryBackoffSeconds = 1.0f;
  static constexpr float kMaxDropBackoffSeconds = 30.0f;
  // A partial file (left by a retried transfer, or by a run that ended) continues with a range
  // request guarded by its validator where the server offers ranges, and partial files that can
  // continue are kept, with a record beside them (PartialDownload), when the task ends; false:
  // every attempt fetches its file from the first byte and nothing partial is kept.
  bool resumeDownloads = true;
  // With transfers ahead, the time one frame may spend applying entries whose files are ready.
  float applyBudgetSeconds = 0.004f;
  // Bytes a transfer reads from its connection at a time (and writes to its file).
  static constexpr int kReceiveBufferBytes = 128 << 10;
  static constexpr double kFreeSpaceSeconds = 0.5;

  AssetsDownload() = default;
  // Writes the version file with the entries recorded so far, if the task ends without doing so.
  ~AssetsDownload() override;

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
    int stalls = 0;  // retries after a time-out
    int drops = 0;   // retries after a dropped connection
    double retryAt = -1.0;  // real time of the next attempt after a stall or a drop
    // The temporary file's folder, held from the start of the transfer to the rename.
    std::shared_ptr<const engine::FolderHandle> folder;
    // The hashes of the bytes as they are written (and a small file written without a name,
    // until it is installed).
    std::shared_ptr<FileDigest> digest;
    // The partial file has a record that lets it continue (as far as the last response said).
    bool resumable = false;
    // The next attempt fetches the file whole (the server refused to continue it, or the
    // continued file did not verify).
    bool wholeOnly = false;
    int64_t resumedFrom = 0;  // the offset the current attempt asked to continue at (0: whole)
    bool appended = false;    // the received file continued a partial one
    bool received = false;  // every byte is in the temporary file
    bool finished = false;  // and hashed
    int64_t bytes = 0;
    std::string md5;  // of the received bytes, once finished
    std::string sha256;  // likewise, when the entry's SHA-256 is checked
  };

  bool DownloadResourceFile(const ItemPtr& resItem);
  bool ValidationResourceFile(const ItemPtr& resItem);
  // The listed SHA-256 of an entry of a signed version file, beside its MD5; a mismatch records
  // the outcome (false).
  bool ValidateSha256(const ItemPtr& resItem);
  bool AddOrModifyItemToLocalVersionFile(const ItemPtr& addOrModifyItem);
  bool RemoveItemFromLocalVersionFile(const ItemPtr& removedItem);
  bool ModifyAssetsVersion();
  void UpdateProgress(int64_t curDownloadedBytes);

  // Starts or resumes the transfer of an entry; false (outcome recorded) on a fatal error.
  bool PumpTransfer(Transfer& t, bool current);
  void StartTransfer(Transfer& t);
  // The offset a new attempt of `t` may continue its partial file at, with the validator to send;
  // none when it starts whole.
  std::optional<std::pair<int64_t, std::string>> ResumePoint(const Transfer& t);
  // Ends the attempt (its request released); the next one starts after `delaySeconds`.
  void RetryLater(Transfer& t, double delaySeconds);
  // Removes the partial file and its record.
  void DiscardPartial(Transfer& t);
  // Takes the digests of a received file once they are known (then t.finished, unless a continued
  // file did not verify and starts again whole); false when the file could not be written or
  // hashed (the outcome recorded: the task was reset).
  bool HashDone(Transfer& t);
  // The free space of a folder's file system, looked up at most every kFreeSpaceSeconds.
  int64_t FreeSpace(const engine::FolderHandle& folder);
  LocalFolders& Folders();
  void PrefetchAhead();
  int64_t BytesInFlight() const;
  void DropTransfers();
  // An entry the client may apply: a file inside its module's folder and, unless it is deleted,
  // an http or https address.
  static bool IsAcceptableEntry(const std::string& module, const Manifests::AssetItem& item);
  // The same for the entry being applied; a refusal records the outcome (false).
  bool CheckEntry(const ItemPtr& item);
  // One step of the plan; true when the next one may follow in the same frame.
  bool ApplyNext();
  // Moves a verified file over its target and records its entry.
  bool InstallAndRecord(const ItemPtr& item);
  // Puts a verified file in its target's place, in one step, in the folder it was written in.
  static void Install(const Transfer& t, const Manifests::AssetItem& item);
  void Record(Manifests::ManifestJournal::Action action, const Manifests::AssetItem& item);
  // Writes the version file with every recorded entry and removes the journal.
  void FoldJournal();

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
  float _reportedProgress = -1.0f;  // the last progress and speed announced
  float _reportedSpeed = -1.0f;

  // Transfers by entry (the entry being applied and those fetched ahead).
  std::unordered_map<const Manifests::AssetItem*, Transfer> _transfers;
  // Entries of plan modules not yet taken, read once when fetching ahead reaches them.
  std::unordered_map<const Manifests::AssetModule*, std::shared_ptr<Manifests::AssetItemList>> _moduleEntries;
  // The journal of the local version file, opened by the first applied entry.
  std::unique_ptr<Manifests::ManifestJournal> _journal;
  // The folders this task writes in, each checked once and held (made at the first transfer).
  std::unique_ptr<LocalFolders> _folders;
  // Hashes the big files beside the transfers; shared with their digests.
  std::shared_ptr<HashWorker> _hashWorker;
  int64_t _freeSpace = 0;
  double _freeSpaceAt = -1.0;
  // Partial files of planned entries that an ended run left with their records (found by Start).
  std::unordered_set<std::string> _partialsOnDisk;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks
