#include "AssetsManager/AssetsUpdate/Tasks/AssetsDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/FileDigest.h"
#include "AssetsManager/AssetsUpdate/Tasks/PartialDownload.h"
#include "AssetsManager/Utility.h"
#include "engine/app/CrashPoint.h"
#include "engine/app/Log.h"
#include "engine/util/Excerpt.h"
#include "engine/core/Player.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"

namespace AssetsManager::AssetsUpdate::Tasks {

using Manifests::AssetItem;
using Manifests::Manifest;
using Manifests::ManifestJournal;

namespace {

double RealNow() { return engine::Player::Current().time().realtimeSinceStartup(); }

// Downloads land beside their target first; only a verified file replaces it.
std::string TempPathOf(const AssetItem& item) { return item.LocalUri() + std::string(Utility::kDownloadSuffix); }

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes a file below the local root (never through a link); a failure only leaves it there.
void RemoveQuietly(const std::string& path) {
  try {
    Utility::RemoveFileBelowRoot(path);
  } catch (const std::exception&) {
  }
}

// Streams a file into its held folder and hashes it on the way (FileDigest: beside the receive,
// on the hashing thread for a big file), so the finished file is never read again here. A file
// listed small is received in memory and left whole to the hashing thread, which makes, writes
// and hashes it; one that turns out bigger goes to its file from then on.
//
// A file continued after `resumeFrom` bytes goes to its file (never in memory); its digest is
// seeded with those bytes on disk first, once the server agreed to continue it. With `record`
// set, a response that can be continued later leaves that record beside the file, and the
// partial file stays after a failed transfer (it then survives a dropped connection or an ended
// run; the task decides what becomes of it).
class HashingFileHandler : public engine::net::DownloadHandler {
 public:
  using Resume = engine::net::DownloadHandlerFile::Resume;

  HashingFileHandler(std::filesystem::path path, std::shared_ptr<const engine::FolderHandle> folder,
                     std::shared_ptr<FileDigest> digest, bool inMemory, uint64_t resumeFrom,
                     std::optional<PartialDownload> record)
      : path_(std::move(path)),
        folder_(std::move(folder)),
        digest_(std::move(digest)),
        inMemory_(inMemory && resumeFrom == 0),
        resumeFrom_(resumeFrom),
        record_(std::move(record)),
        // The record that asked for the range describes the partial file until an answer says
        // otherwise: an attempt that ends before any answer leaves it continuable.
        resumable_(resumeFrom > 0) {}

  bool Begin() override { return inMemory_ || OpenFile(); }
  bool OnResponse(long status, const engine::net::HeaderList& headers) override {
    if (!file_) return true;  // in memory: nothing on disk to continue or keep
    if (!file_->OnResponse(status, headers)) {
      error_ = file_->error();
      return false;
    }
    if (file_->resumed() == Resume::Appended) {
      resumable_ = true;  // the record that asked for the range still describes the file
      if (digest_->Seed(file_->offset())) return true;
      error_ = digest_->error();
      return false;
    }
    if (record_ && status == 200) {
      // A fresh body (or the whole file instead of the range asked for): the record follows it.
      const std::string recordPath = PartialDownload::PathOf(path_.string());
      auto fresh = PartialDownload::FromResponse(status, headers);
      if (fresh) {
        fresh->url = record_->url;
        fresh->md5 = record_->md5;
        fresh->size = record_->size;
      }
      resumable_ = fresh && fresh->Write(recordPath);
      if (!resumable_ && resumeFrom_ > 0) RemoveQuietly(recordPath);
    }
    return true;
  }
  bool Receive(const char* data, size_t size) override {
    if (!file_) {
      if (buffer_.size() + size <= FileDigest::kInlineBytes) {
        buffer_.append(data, size);
        return true;
      }
      if (!OpenFile() || !ToFile(buffer_.data(), buffer_.size())) return false;
      std::string().swap(buffer_);
    }
    return ToFile(data, size);
  }
  bool End(bool success) override {
    if (!file_) {
      if (success) digest_->WriteAndFinish(folder_, path_.filename().string(), std::move(buffer_));
      return true;  // a failed transfer wrote nothing
    }
    const bool ok = file_->End(success);
    if (!ok) error_ = file_->error();
    if (success && ok) digest_->Finish();
    return ok;
  }
  // The partial file has a record beside it that lets a later attempt continue it.
  bool resumable() const { return resumable_; }
  // What became of resumeFrom once the response came.
  Resume resumed() const { return file_ ? file_->resumed() : Resume::None; }
  // Bytes of the file so far (in memory or on disk).
  uint64_t size() const { return file_ ? file_->size() : buffer_.size(); }

 private:
  bool OpenFile() {
    file_ = std::make_unique<engine::net::DownloadHandlerFile>(path_, folder_);
    file_->resumeFrom = resumeFrom_;
    file_->removeFileOnFailure = !record_;
    if (!file_->Begin()) {
      error_ = file_->error();
      return false;
    }
    digest_->Attach(file_->fd());
    return true;
  }
  bool ToFile(const char* data, size_t size) {
    if (!file_->Receive(data, size)) {
      error_ = file_->error();
      return false;
    }
    if (digest_->Append(data, size)) return true;
    error_ = digest_->error();
    return false;
  }

  std::filesystem::path path_;
  std::shared_ptr<const engine::FolderHandle> folder_;
  std::shared_ptr<FileDigest> digest_;
  bool inMemory_;
  uint64_t resumeFrom_;
  std::optional<PartialDownload> record_;  // what a record of this file gives (url, md5, size)
  bool resumable_ = false;
  std::unique_ptr<engine::net::DownloadHandlerFile> file_;  // once the body goes to its file
  std::string buffer_;                                       // until then
};

// Connection failures that a later attempt may well get past: the transport broke off, the
// server could not be reached or named for now. An error status or a refused certificate is no
// such failure.
bool IsDroppedConnection(int curlCode) {
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    default: return false;
  }
}

// Whether an entry's file must match its listed SHA-256: only entries of a version file whose
// signature was verified, and only those that list one.
bool ChecksSha256(const AssetItem& item) {
  return !item.sha256.empty() && AssetsUpdateMgr::Instance().signedContent();
}

ManifestJournal::Record RecordOf(ManifestJournal::Action action, const std::string& module, const AssetItem& item) {
  return {action, module, item.name, item.type, item.size, item.md5, item.url};
}

}  // namespace

void AssetsDownload::Start(const Manifests::AssetModuleList& list) {
  engine::Log::Info("EEE============================开始资源更新============================");
  auto& mgr = AssetsUpdateMgr::Instance();
  _localVersionFile = Manifest::LoadFromFile(mgr.localVersionFileUri());
  if (!_localVersionFile) {
    mgr.CallOnCheckUpdateInfo(EUpdateType::Assets, false, &list);
    SaveProcessInfoAndReset(TaskResult::Unknown, mgr.localVersionFileUri() + " file isn't exist!");
    return;
  }
  _updateModuleList = list;
  _started = true;
  std::unordered_set<std::string> planned;  // the partial files this plan may continue
  for (const auto& module : _updateModuleList) {
    if (!module) continue;
    auto items = module->assets();
    if (!items) continue;
    _totalUpdateSize += AssetItem::GetUpdateSize(*items);
    if (resumeDownloads)
      for (const auto& item : *items)
        if (item && item->action != AssetItem::EResAction::Delete) planned.insert(TempPathOf(*item));
  }
  // Partial files that an ended run left stay for the entries planned again; the rest (entries
  // done or no longer listed since, or every one when resuming is off) go now.
  _partialsOnDisk = PartialDownload::RemoveAllBut(Utility::GetLocalRootPath(), planned);
  mgr.CallOnCheckUpdateInfo(EUpdateType::Assets, true, &_updateModuleList);
}

AssetsDownload::~AssetsDownload() {
  try {
    FoldJournal();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());  // the journal stays; the next load of the version file folds it
  }
  DropTransfers();  // a task that goes before it finished (the update stopped) takes its temporary files
}

void AssetsDownload::FoldJournal() {
  if (!_journal) return;
  _localVersionFile->Save();
  engine::CrashPoint("fold-saved");
  _journal->Discard();
  _journal.reset();
}

LocalFolders& AssetsDownload::Folders() {
  if (!_folders) _folders = std::make_unique<LocalFolders>(Utility::GetLocalRootPath());
  return *_folders;
}

void AssetsDownload::Record(ManifestJournal::Action action, const AssetItem& item) {
  if (!_journal) _journal = std::make_unique<ManifestJournal>(_localVersionFile->_path);
  _journal->Append(RecordOf(action, _curUpdateModule->name(), item));
}

void AssetsDownload::Reset() {
  try {
    FoldJournal();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
  DropTransfers();
  _updateModuleList.clear();
  _curUpdateModule.reset();
  _curModuleUpdateList.clear();
  _totalUpdateSize = 0;
  _alreadyUpdateSize = 0;
  _perSecondStartdownloaded = 0;
  _perSecondStartTime = 0.0f;
  _downloadSpeed = 0.0f;
  _reportedProgress = -1.0f;
  _reportedSpeed = -1.0f;
  Task::Reset();
}

void AssetsDownload::DropTransfers() {
  for (auto& [key, t] : _transfers) {
    if (t.request) {
      if (auto* handler = dynamic_cast<HashingFileHandler*>(t.request->downloadHandler()))
        t.resumable = t.resumable || handler->resumable();
      t.request->Dispose();
    }
    if (t.tempPath.empty()) continue;
    // A file that can continue stays, with its record, for the next run; a received one would
    // only be asked for past its end.
    if (resumeDownloads && t.resumable && !t.received && !t.finished) continue;
    DiscardPartial(t);
  }
  _transfers.clear();
  _moduleEntries.clear();
  _www.reset();
  if (_folders) _folders->Clear();
}

bool AssetsDownload::IsAcceptableEntry(const std::string& module, const AssetItem& item) {
  if (!Utility::IsEntryNameOfModule(module, item.name)) return false;
  if (item.action == AssetItem::EResAction::Delete) return true;
  // Files come from a web server only: a server's version file must not make the client read
  // local files or devices (file://) or speak other protocols.
  try {
    const std::string scheme = engine::net::ParseUrl(item.RemoteUri()).scheme;
    return scheme == "http" || scheme == "https";
  } catch (const std::exception&) {
    return false;
  }
}

bool AssetsDownload::CheckEntry(const ItemPtr& item) {
  const std::string module = _curUpdateModule ? _curUpdateModule->name() : std::string();
  if (!Utility::IsEntryNameOfModule(module, item->name)) {
    SaveProcessInfoAndReset(TaskResult::Unknown, "Refusing the entry \"" + item->name + "\" of module \"" + module +
                                                     "\": it names no file inside the module's folder.");
    return false;
  }
  if (!IsAcceptableEntry(module, *item)) {
    SaveProcessInfoAndReset(TaskResult::Unknown, "Refusing the entry \"" + item->name + "\": its address " +
                                                     item->RemoteUri() + " is not http or https.");
    return false;
  }
  return true;
}

bool AssetsDownload::Step() {
  if (ReportRecordedOutcome()) return false;
  try {
    if (!_started) {
      SaveProcessInfoAndReset(TaskResult::Unknown, "There is any update module.");
      return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<float>(applyBudgetSeconds));
    // One transfer at a time keeps one entry's work per frame; with transfers ahead, every entry
    // whose file is ready is applied now, as long as the frame's budget lasts.
    while (ApplyNext() && maxConcurrentDownloads > 1 && _curError.first == TaskResult::None &&
           Clock::now() < deadline) {
    }
    if (_curError.first == TaskResult::None) {
      PrefetchAhead();
      if (_journal) _journal->SyncIfDue();
    }
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
  }
  return true;
}

bool AssetsDownload::ApplyNext() {
  if (!_curModuleUpdateList.empty()) {
    ItemPtr item = _curModuleUpdateList.back();
    if (item && !CheckEntry(item)) return false;
    if (item && item->action == AssetItem::EResAction::Delete) {
      if (!RemoveItemFromLocalVersionFile(item)) {
        SaveProcessInfoAndReset(TaskResult::Unknown, "Removing item is failed from local version file.");
        return false;
      }
      engine::CrashPoint("recorded");
      // In its folder, by name: a link in its place goes, never what it points to; nothing when a
      // folder on the way is missing.
      if (auto folder = Folders().Find(item->LocalUri())) ::unlinkat(folder->fd(), NameOf(item->LocalUri()).c_str(), 0);
      _curModuleUpdateList.pop_back();
      return true;
    }
    if (!DownloadResourceFile(item) || !ValidationResourceFile(item)) return false;
    if (!InstallAndRecord(item)) {
      SaveProcessInfoAndReset(TaskResult::Unknown, "Adding or modify item is failed from local version file.");
      return false;
    }
    _curModuleUpdateList.pop_back();
    return true;
  }
  if (!_updateModuleList.empty()) {
    _curUpdateModule = _updateModuleList.back();
    _updateModuleList.pop_back();
    if (auto cached = _moduleEntries.find(_curUpdateModule.get()); cached != _moduleEntries.end()) {
      _curModuleUpdateList = *cached->second;  // read when fetching ahead reached it
      _moduleEntries.erase(cached);
    } else {
      auto items = _curUpdateModule ? _curUpdateModule->assets() : std::nullopt;
      _curModuleUpdateList = items ? std::move(*items) : Manifests::AssetItemList{};
    }
    return true;
  }
  if (ModifyAssetsVersion()) SaveProcessInfoAndReset(TaskResult::Complete, "Downloading assets is success.");
  return false;
}

bool AssetsDownload::InstallAndRecord(const ItemPtr& item) {
  if (!item) return AddOrModifyItemToLocalVersionFile(item);
  const bool modify = item->action == AssetItem::EResAction::Modify;
  if (!modify && item->action != AssetItem::EResAction::Add) {
    // Nothing could record the file: the old one stays in place.
    engine::Log::Error("There is any other action.");
    return false;
  }
  if (modify && _curUpdateModule) {
    // The entry describes the old file until the new one is recorded; should the process end in
    // between, the entry is dropped rather than left describing a file that is no longer there.
    Record(ManifestJournal::Action::Pending, *item);
  }
  auto it = _transfers.find(item.get());
  Transfer& t = it->second;
  // The file is complete: its record goes first, so that nothing describes a partial file that
  // is no longer there.
  if (t.resumable) ::unlinkat(t.folder->fd(), NameOf(PartialDownload::PathOf(t.tempPath)).c_str(), 0);
  // The verified file, in one step, in the folder it was written in (checked to be a real folder
  // when it was opened, and held since); renameat replaces a link at the target and never
  // follows one.
  // Verified, and not yet in place: nothing may list the new file before this point.
  engine::CrashPoint("verified");
  Install(t, *item);
  _transfers.erase(it);
  engine::CrashPoint("renamed");
  if (!AddOrModifyItemToLocalVersionFile(item)) return false;
  engine::CrashPoint("recorded");
  return true;
}

void AssetsDownload::Install(const Transfer& t, const AssetItem& item) {
  const engine::FolderHandle& folder = *t.folder;
  const std::string temp = NameOf(t.tempPath);
  const std::string target = NameOf(item.LocalUri());
  const int unnamed = t.digest ? t.digest->unnamedFile() : -1;
  // A file written without a name takes the target's name in one step when it is free (a new
  // file costs the folder one entry); a taken name (an older file, a link) is replaced below.
  if (unnamed >= 0 && !folder.LinkFile(unnamed, target)) {
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "Cannot write " + item.LocalUri());
    if (!folder.LinkFile(unnamed, temp) &&
        (errno != EEXIST || ::unlinkat(folder.fd(), temp.c_str(), 0) != 0 || !folder.LinkFile(unnamed, temp)))
      throw std::system_error(errno, std::generic_category(), "Cannot write " + t.tempPath);
  } else if (unnamed >= 0) {
    return;
  }
  if (::renameat(folder.fd(), temp.c_str(), folder.fd(), target.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "Cannot move " + t.tempPath + " to " + item.LocalUri());
}

std::optional<std::pair<int64_t, std::string>> AssetsDownload::ResumePoint(const Transfer& t) {
  // Without resuming nothing is kept (Start found no partial file to keep, no record is written).
  if (t.wholeOnly || (!t.resumable && !_partialsOnDisk.count(t.tempPath))) return std::nullopt;
  // In the held folder, by name: a link, a folder or a file of several names is no partial file.
  struct stat st {};
  if (!t.folder || ::fstatat(t.folder->fd(), NameOf(t.tempPath).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size <= 0)
    return std::nullopt;
  const auto size = static_cast<int64_t>(st.st_size);
  if (t.item->size >= 0 && size > t.item->size) {
    engine::Log::Warning("The partial file {0} is longer than its entry lists; fetching it whole.",
                         engine::Excerpt(t.tempPath, 512));
    return std::nullopt;
  }
  const auto record = PartialDownload::Read(PartialDownload::PathOf(t.tempPath));
  if (!record || record->url != t.item->RemoteUri() || record->md5 != t.item->md5) return std::nullopt;
  return std::make_pair(size, record->validator());
}

void AssetsDownload::DiscardPartial(Transfer& t) {
  // In the held folder, by name (a link goes, never what it points to); without one (its folder
  // was refused) the transfer never wrote anything.
  if (t.folder) {
    ::unlinkat(t.folder->fd(), NameOf(t.tempPath).c_str(), 0);
    if (t.resumable || _partialsOnDisk.count(t.tempPath))
      ::unlinkat(t.folder->fd(), NameOf(PartialDownload::PathOf(t.tempPath)).c_str(), 0);
  }
  _partialsOnDisk.erase(t.tempPath);
  t.resumable = false;
}

void AssetsDownload::StartTransfer(Transfer& t) {
  t.tempPath = TempPathOf(*t.item);
  // Made folder by folder, refusing a folder that is a link, and held for the next entries; the
  // handler creates the temporary file in it (whatever was at its name goes first), or opens the
  // partial file it continues.
  t.folder = Folders().Make(t.tempPath);
  const auto resume = ResumePoint(t);
  t.wholeOnly = false;
  t.resumedFrom = resume ? resume->first : 0;
  if (!resume && (t.resumable || _partialsOnDisk.count(t.tempPath))) DiscardPartial(t);
  _partialsOnDisk.erase(t.tempPath);
  if (!_hashWorker) _hashWorker = std::make_shared<HashWorker>();  // its thread starts with the first big file
  t.digest = std::make_shared<FileDigest>(_hashWorker, ChecksSha256(*t.item));
  std::optional<PartialDownload> record;
  if (resumeDownloads) record = PartialDownload{t.item->RemoteUri(), t.item->md5, t.item->size, {}, {}};
  // A file listed small is received in memory (it leaves no partial file); a continued one goes
  // to its file.
  const bool small = t.item->size >= 0 && static_cast<uint64_t>(t.item->size) <= FileDigest::kInlineBytes;
  auto handler = std::make_unique<HashingFileHandler>(t.tempPath, t.folder, t.digest, small,
                                                      resume ? static_cast<uint64_t>(resume->first) : 0,
                                                      std::move(record));
  t.request = std::make_shared<engine::net::WebRequest>(t.item->RemoteUri());
  if (resume) {
    // The range holds only while the file is the one the partial came from; otherwise the server
    // sends the whole file (200) and the handler starts over.
    t.request->SetRequestHeader("Range", "bytes=" + std::to_string(resume->first) + "-");
    t.request->SetRequestHeader("If-Range", resume->second);
  }
  t.resumable = resume.has_value();
  t.request->SetDownloadHandler(std::move(handler));
  t.request->stallTimeout = static_cast<int>(std::ceil(stallTimeoutSeconds));
  t.request->connectTimeout = static_cast<int>(std::ceil(connectTimeoutSeconds));
  t.request->receiveBufferBytes = kReceiveBufferBytes;
  // The listed size is not compared (the MD5 decides), so it sets no limit; a body without end
  // still stops at the configured cap or at the disk's free space, whichever is smaller.
  t.request->maxBytes = std::min<int64_t>(std::max<int64_t>(maxFileBytes, 0), FreeSpace(*t.folder));
  LimitSpeed(*t.request, minSpeedBytesPerSecond, minSpeedWindowSeconds, deadlineBaseSeconds, t.item->size);
  t.request->Send();
  // Bytes an ended run left count as in flight from now on, but were not received in this window.
  if (resume && t.attempts == 0) _perSecondStartdownloaded += t.resumedFrom;
  t.attempts += 1;
  t.retryAt = -1.0;
  t.bytes = t.resumedFrom;
  t.appended = false;
  t.received = false;
  t.md5.clear();
  t.sha256.clear();
  engine::Log::Info("EEE从{0}下载资源 {1} 到 {2} ", engine::Excerpt(t.request->url(), 512), engine::Excerpt(t.item->name, 512),
                    engine::Excerpt(t.item->LocalUri(), 512));
  if (resume) engine::Log::Info("Continuing {0} after {1} bytes.", engine::Excerpt(t.item->name, 512), t.resumedFrom);
}

void AssetsDownload::RetryLater(Transfer& t, double delaySeconds) {
  if (t.request) {
    if (_www == t.request) _www.reset();
    t.request->Dispose();
    t.request.reset();
  }
  t.retryAt = RealNow() + delaySeconds;
}

int64_t AssetsDownload::FreeSpace(const engine::FolderHandle& folder) {
  const double now = RealNow();
  if (_freeSpaceAt < 0 || now - _freeSpaceAt >= kFreeSpaceSeconds) {
    struct statvfs st{};
    _freeSpace = ::fstatvfs(folder.fd(), &st) == 0
                     ? static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(st.f_bavail) * st.f_frsize,
                                                               std::numeric_limits<int64_t>::max()))
                     : std::numeric_limits<int64_t>::max();
    _freeSpaceAt = now;
  }
  return _freeSpace;
}

bool AssetsDownload::PumpTransfer(Transfer& t, bool current) {
  if (t.finished) return true;
  if (t.received) return HashDone(t);
  if (!t.request) {
    if (t.retryAt >= 0 && RealNow() < t.retryAt) return true;
    StartTransfer(t);
    if (current) _www = t.request;
  }
  auto* handler = dynamic_cast<HashingFileHandler*>(t.request->downloadHandler());
  if (Failed(*t.request)) {
    t.resumable = resumeDownloads && handler && handler->resumable();
    const std::string url = engine::Excerpt(t.item->RemoteUri(), 512);
    // A range the server would not give (416, or a range other than the one asked for): the
    // partial file goes and the file comes whole, at once.
    const bool refused = t.resumedFrom > 0 && (t.request->responseCode() == 416 ||
                                               (handler && handler->resumed() == HashingFileHandler::Resume::RangeRefused));
    if (refused) {
      engine::Log::Warning("{0} would not continue after {1} bytes ({2}); fetching it whole.", url, t.resumedFrom,
                           engine::Excerpt(t.request->error(), 200));
      DiscardPartial(t);
      t.wholeOnly = true;
      RetryLater(t, 0.0);
      return true;
    }
    const int code = t.request->curlCode();
    // A time-out here means the transfer stalled, could not connect in time, went slower than the
    // minimum speed or passed its deadline: all are retried alike.
    if (code == CURLE_OPERATION_TIMEDOUT && t.stalls < stallRetries) {
      engine::Log::Warning("No data for {0} seconds from {1}; retrying.", stallTimeoutSeconds, url);
      ++t.stalls;
      RetryLater(t, retryBackoffSeconds * static_cast<float>(t.attempts));
      return true;
    }
    if (IsDroppedConnection(code) && t.drops < dropRetries) {
      const double delay = std::min<double>(kMaxDropBackoffSeconds, dropRetryBackoffSeconds * std::ldexp(1.0, t.drops));
      ++t.drops;
      engine::Log::Warning("The transfer of {0} broke off ({1}); retrying in {2} seconds.", url,
                           engine::Excerpt(t.request->error(), 200), delay);
      RetryLater(t, delay);
      return true;
    }
    SaveProcessInfoAndReset(TaskResult::NetworkError,
                            "download resource file to local error. " + t.request->error() + t.item->RemoteUri());
    return false;
  }
  t.bytes = handler ? static_cast<int64_t>(handler->size()) : static_cast<int64_t>(t.request->downloadedBytes());
  if (t.request->isDone()) {
    // Complete on disk; its last blocks may still be hashed on the hashing thread.
    t.received = true;
    t.bytes = static_cast<int64_t>(t.digest->size());
    if (handler) {
      t.appended = handler->resumed() == HashingFileHandler::Resume::Appended;
      t.resumable = resumeDownloads && handler->resumable();
    }
    // Give the connection back at once.
    if (!current) t.request->Dispose();
    return HashDone(t);
  }
  return true;
}

bool AssetsDownload::HashDone(Transfer& t) {
  if (!t.digest->Ready()) return true;
  if (const std::string error = t.digest->error(); !error.empty()) {
    // The file could not be written (or read back): the download failed like any write error.
    SaveProcessInfoAndReset(TaskResult::NetworkError, "download resource file to local error. " + error + t.item->RemoteUri());
    return false;
  }
  std::string md5 = t.digest->Md5Hex();
  std::string sha256 = t.digest->Sha256Hex();
  const bool verified = md5 == t.item->md5 && (!ChecksSha256(*t.item) || sha256 == t.item->sha256);
  if (!verified && t.appended) {
    // The continued file does not verify (its start may come from a file the validator did not
    // tell apart): it is fetched once more, whole, before the checks decide.
    engine::Log::Warning("{0} continued after {1} bytes does not verify; fetching it whole.",
                         engine::Excerpt(t.item->RemoteUri(), 512), t.resumedFrom);
    DiscardPartial(t);
    t.wholeOnly = true;
    t.received = false;
    RetryLater(t, 0.0);
    return true;
  }
  if (!verified && t.resumable) {  // nothing to continue: the whole file came and is wrong
    ::unlinkat(t.folder->fd(), NameOf(PartialDownload::PathOf(t.tempPath)).c_str(), 0);
    t.resumable = false;
  }
  t.finished = true;
  t.md5 = std::move(md5);
  t.sha256 = std::move(sha256);
  _alreadyUpdateSize += t.bytes;
  return true;
}

int64_t AssetsDownload::BytesInFlight() const {
  int64_t sum = 0;
  for (const auto& [key, t] : _transfers)
    if (!t.finished) sum += t.bytes;
  return sum;
}

void AssetsDownload::PrefetchAhead() {
  // Fetched files wait for their turn in temporary files. At most maxConcurrentDownloads transfers
  // run at once; with more than one, a file that arrived before its turn gives its slot to the
  // next entry (on a lossy link the entry at the head, waiting for a retransmission, would
  // otherwise idle every other slot), and at most kAheadPerTransfer times as many entries are
  // ahead in all, so the pipeline stays short. With one at a time, the next entry's transfer
  // starts as soon as the last one was applied, in the same frame.
  int inFlight = 0;
  for (const auto& [key, t] : _transfers)
    if (!t.finished) ++inFlight;
  int ahead = static_cast<int>(_transfers.size());
  const int aheadCap = maxConcurrentDownloads > 1 ? maxConcurrentDownloads * kAheadPerTransfer : maxConcurrentDownloads;
  if (maxConcurrentDownloads <= 1) inFlight = ahead;
  // Keep the transfers ahead moving, and start new ones in application order.
  for (auto& [key, t] : _transfers) {
    if (t.finished || t.request.get() == _www.get()) continue;
    if (!PumpTransfer(t, false)) return;
  }
  std::string module;
  auto consider = [&](const ItemPtr& item) -> bool {  // false: enough in flight
    if (inFlight >= maxConcurrentDownloads || ahead >= aheadCap) return false;
    if (!item || item->action == AssetItem::EResAction::Delete) return true;
    if (!IsAcceptableEntry(module, *item)) return false;  // refused when its turn comes
    if (_transfers.count(item.get())) return true;
    Transfer& t = _transfers[item.get()];
    t.item = item;
    StartTransfer(t);
    ++inFlight;
    ++ahead;
    return true;
  };
  module = _curUpdateModule ? _curUpdateModule->name() : std::string();
  for (auto it = _curModuleUpdateList.rbegin(); it != _curModuleUpdateList.rend(); ++it)
    if (!consider(*it)) return;
  // Modules are taken from the end; read their entries once and keep them for when they are taken.
  for (auto m = _updateModuleList.rbegin(); m != _updateModuleList.rend(); ++m) {
    auto& cached = _moduleEntries[m->get()];
    if (!cached) {
      auto items = (*m)->assets();
      cached = std::make_shared<Manifests::AssetItemList>(items ? std::move(*items) : Manifests::AssetItemList{});
    }
    module = *m ? (*m)->name() : std::string();
    for (auto it = cached->rbegin(); it != cached->rend(); ++it)
      if (!consider(*it)) return;
  }
}

bool AssetsDownload::DownloadResourceFile(const ItemPtr& resItem) {
  if (!resItem) return true;
  try {
    Transfer& t = _transfers[resItem.get()];
    t.item = resItem;
    if (t.request) _www = t.request;
    if (!PumpTransfer(t, true)) return false;
    // Received, and the hashing thread still at its last blocks: worth a short wait, as nothing
    // else can be applied before this entry.
    if (t.received && !t.finished && t.digest->WaitReady(static_cast<int>(applyBudgetSeconds * 1000.0f)) &&
        !HashDone(t))
      return false;
    if (!t.finished) {
      if (_www) UpdateProgress(BytesInFlight());
      return false;
    }
    if (!_www) _www = t.request;
    UpdateProgress(BytesInFlight());
    if (t.request) {
      t.request->Dispose();
      t.request.reset();
    }
    _www.reset();
    return true;
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
    return false;
  }
}

bool AssetsDownload::ValidationResourceFile(const ItemPtr& resItem) {
  if (!resItem) {
    SaveProcessInfoAndReset(TaskResult::Unknown, "resItem is null.");
    return false;
  }
  try {
    // The file was hashed while it arrived; a file that came some other way is hashed from disk.
    auto it = _transfers.find(resItem.get());
    std::string md5;
    if (it != _transfers.end() && it->second.finished && !it->second.md5.empty()) {
      md5 = it->second.md5;
    } else {
      const std::string file = it != _transfers.end() ? it->second.tempPath : resItem->LocalUri();
      int64_t size = 0;
      if (!Utility::GetFileInfo(file, size, md5)) {
        SaveProcessInfoAndReset(TaskResult::Unknown, engine::Format("Don't found file of {0}", resItem->LocalUri()));
        return false;
      }
    }
    if (resItem->md5 != md5) {
      SaveProcessInfoAndReset(TaskResult::Unknown, engine::Format("MD5 isn't match file of {0}", resItem->LocalUri()));
      return false;
    }
    return ValidateSha256(resItem);
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
    return false;
  }
}

bool AssetsDownload::ValidateSha256(const ItemPtr& resItem) {
  if (!ChecksSha256(*resItem)) return true;
  auto it = _transfers.find(resItem.get());
  std::optional<std::string> sha256;
  if (it != _transfers.end() && it->second.finished && !it->second.sha256.empty())
    sha256 = it->second.sha256;
  else
    sha256 = Sha256OfFile(it != _transfers.end() ? it->second.tempPath : resItem->LocalUri());
  if (sha256 == resItem->sha256) return true;
  SaveProcessInfoAndReset(TaskResult::Unknown, engine::Format("SHA-256 isn't match file of {0}", resItem->LocalUri()));
  return false;
}

bool AssetsDownload::AddOrModifyItemToLocalVersionFile(const ItemPtr& item) {
  if (!item) {
    engine::Log::Error("addOrModifyItem is null.");
    return false;
  }
  if (!_curUpdateModule) {
    engine::Log::Error("_curUpdateModule is null.");
    return false;
  }
  switch (item->action) {
    case AssetItem::EResAction::Modify:
      _localVersionFile->ModifyItem(_curUpdateModule->name(), item);
      Record(ManifestJournal::Action::Modify, *item);
      break;
    case AssetItem::EResAction::Add:
      _localVersionFile->AddItem(_curUpdateModule->name(), item);
      Record(ManifestJournal::Action::Add, *item);
      break;
    default: engine::Log::Error("There is any other action."); return false;
  }
  return true;
}

bool AssetsDownload::RemoveItemFromLocalVersionFile(const ItemPtr& item) {
  if (!item) {
    engine::Log::Error("removedItem is null.");
    return false;
  }
  if (!_curUpdateModule) {
    engine::Log::Error("_curUpdateModule is null.");
    return false;
  }
  _localVersionFile->RemoveItem(_curUpdateModule->name(), item->name);
  Record(ManifestJournal::Action::Delete, *item);
  return true;
}

bool AssetsDownload::ModifyAssetsVersion() {
  if (!_localVersionFile) {
    SaveProcessInfoAndReset(TaskResult::Unknown, "_localVersionFile is null.");
    return false;
  }
  const std::string& path = AssetsUpdateMgr::Instance().localDownloadedRemoteVersionFileUri();
  auto remote = Manifest::LoadFromFile(path);
  if (!remote) {
    SaveProcessInfoAndReset(TaskResult::Unknown, "Loading file of " + path + " is failed.");
    return false;
  }
  const std::string version = remote->GetVersion();
  _localVersionFile->ModifyVersion(version);
  if (!version.empty()) {
    if (!_journal) _journal = std::make_unique<ManifestJournal>(_localVersionFile->_path);
    _journal->Append({ManifestJournal::Action::Version, {}, version, {}, 0, {}, {}});
    _journal->Sync();
    engine::CrashPoint("version-raised");
  }
  if (_journal)
    FoldJournal();
  else
    _localVersionFile->Save();
  return true;
}

void AssetsDownload::UpdateProgress(int64_t curDownloadedBytes) {
  if (!_www || !_started) {
    engine::Log::Error("_www is null or _updateList is null!");
    return;
  }
  const int64_t total = _alreadyUpdateSize + curDownloadedBytes;
  progress = _totalUpdateSize != 0 ? static_cast<float>(static_cast<double>(total) / static_cast<double>(_totalUpdateSize))
                                   : (total > 0 ? 1.0f : 0.0f);
  const float now = static_cast<float>(RealNow());
  if (now - _perSecondStartTime >= 1.0f) {
    _downloadSpeed = static_cast<float>(total - _perSecondStartdownloaded);
    _perSecondStartdownloaded = total;
    _perSecondStartTime = now;
  }
  // Frames in which nothing moved repeat the last report: only changes are announced.
  if (progress == _reportedProgress && _downloadSpeed == _reportedSpeed) return;
  _reportedProgress = progress;
  _reportedSpeed = _downloadSpeed;
  CallOnProgress(progress, _downloadSpeed);
}

}  // namespace AssetsManager::AssetsUpdate::Tasks
