/*
 * Keeps an append-only journal beside a version file, so that single changes are recorded without
 * rewriting the whole XML. Append encodes a record and writes it at once; Read and Decode turn the
 * file back into records, and Apply replays them on a Manifest. The header holds the MD5 of the
 * version file's text, which ties the journal to exactly that text. SyncIfDue flushes groups of
 * records on a background thread, while Sync flushes on the caller's. A process-wide registry of
 * open journals tells a load whether it may fold one in.
 */
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Manifests {
namespace {

// Decode compares the whole header, so changing this tag makes journals written with the old one
// yield no records.
constexpr std::string_view kHeaderTag = "quillmere-journal 1 ";

// The common reflected CRC-32, one table lookup per byte; "123456789" gives cbf43926. The table is
// built once, on the first call.
uint32_t Crc32(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 unavailable");
  return Utility::HexDigits(digest, length);
}

// Always eight digits, padded with zeros: 0xAB gives "000000ab". Decode finds the checksum by its
// fixed position and relies on this width.
std::string Hex8(uint32_t value) {
  static const char* kHex = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 0xF];
  return out;
}

// These names are stored in the journal and ParseAction compares against them, so renaming one
// makes records already on disk unreadable.
const char* ActionText(ManifestJournal::Action a) {
  switch (a) {
    case ManifestJournal::Action::Add: return "Add";
    case ManifestJournal::Action::Modify: return "Modify";
    case ManifestJournal::Action::Delete: return "Delete";
    case ManifestJournal::Action::Pending: return "Pending";
    case ManifestJournal::Action::Version: return "Version";
  }
  return "";
}

bool ParseAction(std::string_view text, ManifestJournal::Action& out) {
  for (auto a : {ManifestJournal::Action::Add, ManifestJournal::Action::Modify, ManifestJournal::Action::Delete,
                 ManifestJournal::Action::Pending, ManifestJournal::Action::Version}) {
    if (text == ActionText(a)) {
      out = a;
      return true;
    }
  }
  return false;
}

// The length in front lets a field hold colons, spaces or line breaks without escaping: "main"
// becomes "4:main" and an empty field "0:".
void PutField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Cuts one field off the front: "4:main0:" gives "main" and leaves "0:". Twenty digits are enough
// for the largest 64-bit length. The length is compared with what remains by subtraction, because
// adding it to the position could overflow. On failure rest is unchanged.
bool TakeField(std::string_view& rest, std::string_view& field) {
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon > 20) return false;
  size_t length = 0;
  if (!ParseNumber(rest.substr(0, colon), length) || length > rest.size() - colon - 1) return false;
  field = rest.substr(colon + 1, length);
  rest.remove_prefix(colon + 1 + length);
  return true;
}

// The fields must come in the order Encode writes them, with nothing left over. The views point
// into the journal text, so the record takes copies.
bool DecodeFields(std::string_view fields, ManifestJournal::Record& r) {
  std::string_view action, module, name, type, size, md5, url;
  if (!TakeField(fields, action) || !TakeField(fields, module) || !TakeField(fields, name) ||
      !TakeField(fields, type) || !TakeField(fields, size) || !TakeField(fields, md5) || !TakeField(fields, url) ||
      !fields.empty())
    return false;
  if (!ParseAction(action, r.action) || !ParseNumber(size, r.size)) return false;
  r.module = module;
  r.name = name;
  r.type = type;
  r.md5 = md5;
  r.url = url;
  return true;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(text).str();
  return true;
}

// Journals open in this process, by version file.
std::mutex& OpenMutex() {
  static std::mutex m;
  return m;
}
// A multiset, because the same version file may have more than one journal object at a time. The
// key is the path as given; another spelling of it counts as a different file.
std::multiset<std::string>& OpenFiles() {
  static std::multiset<std::string> files;
  return files;
}

void SyncFd(int fd) {
#ifdef _WIN32
  ::_commit(fd);
#elif defined(__APPLE__)
  ::fsync(fd);
#else
  ::fdatasync(fd);
#endif
}

// Goes on after partial writes and interrupted calls. When it throws, part of the data may already
// be in the file; Decode stops at such a torn record.
void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
#ifdef _WIN32
    const int written = ::_write(fd, data.data(), static_cast<unsigned>(data.size()));
#else
    const ssize_t written = ::write(fd, data.data(), data.size());
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(engine::Format("Could not write {0}: {1}", path, std::strerror(errno)));
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

std::string ManifestJournal::HeaderFor(std::string_view versionText) {
  return std::string(kHeaderTag) + Md5Hex(versionText) + "\n";
}

// One record per line: "R ", checksum, length of the fields, the fields. A version record for
// "1.0.6" with size 0 has the fields "7:Version0:5:1.0.60:1:00:0:", so its length is 27. The
// checksum covers the fields alone.
std::string ManifestJournal::Encode(const Record& r) {
  std::string fields;
  PutField(fields, ActionText(r.action));
  PutField(fields, r.module);
  PutField(fields, r.name);
  PutField(fields, r.type);
  PutField(fields, std::to_string(r.size));
  PutField(fields, r.md5);
  PutField(fields, r.url);
  return "R " + Hex8(Crc32(fields)) + " " + std::to_string(fields.size()) + " " + fields + "\n";
}

// Returns the records up to the first one that is torn or damaged. Nothing after it is used, since
// later records may build on the one that is lost.
std::vector<ManifestJournal::Record> ManifestJournal::Decode(std::string_view text, std::string_view versionText) {
  std::vector<Record> records;
  const size_t headerEnd = text.find('\n');
  // A journal written for another text of the version file gives no records: its changes do not
  // describe this one.
  if (headerEnd == std::string_view::npos || text.substr(0, headerEnd + 1) != HeaderFor(versionText)) return records;
  std::string_view rest = text.substr(headerEnd + 1);
  while (!rest.empty()) {
    // "R " + 8 hex digits + " " + length + " " + fields + "\n"
    if (rest.size() < 11 || rest.substr(0, 2) != "R " || rest[10] != ' ') break;
    uint32_t crc = 0;
    {
      auto [ptr, ec] = std::from_chars(rest.data() + 2, rest.data() + 10, crc, 16);
      if (ec != std::errc() || ptr != rest.data() + 10) break;
    }
    const size_t lengthEnd = rest.find(' ', 11);
    size_t length = 0;
    if (lengthEnd == std::string_view::npos || !ParseNumber(rest.substr(11, lengthEnd - 11), length)) break;
    // The fields must be followed by their line break, so a length of 27 needs at least 28 more
    // bytes. Fewer means the write was cut off.
    if (length >= rest.size() - lengthEnd - 1 || rest[lengthEnd + 1 + length] != '\n') break;
    const std::string_view fields = rest.substr(lengthEnd + 1, length);
    Record record;
    if (Crc32(fields) != crc || !DecodeFields(fields, record)) break;
    records.push_back(std::move(record));
    rest.remove_prefix(lengthEnd + 1 + length + 1);
  }
  return records;
}

std::vector<ManifestJournal::Record> ManifestJournal::Read(const std::string& versionFile,
                                                           std::string_view versionText) {
  std::string text;
  if (!ReadWhole(PathFor(versionFile), text)) return {};
  return Decode(text, versionText);
}

// Replays the records in order and returns the names whose last file record is a deletion, so the
// caller can remove leftover files. With Pending a, Modify a, Pending b, entry a is modified and b
// loses its entry.
std::vector<std::string> ManifestJournal::Apply(Manifest& manifest, const std::vector<Record>& records) {
  // Entries whose file was being replaced when the journal ended lose their entry: the entry
  // no longer describes the file on disk.
  std::set<std::pair<std::string, std::string>> pending;
  std::set<std::string> deleted;
  for (const Record& r : records) {
    auto key = std::make_pair(r.module, r.name);
    if (r.action != Action::Version) {
      if (r.action == Action::Delete)
        deleted.insert(r.name);
      else
        deleted.erase(r.name);  // a file of that name is in place again
    }
    if (r.action == Action::Pending) {
      pending.insert(std::move(key));
      continue;
    }
    // A finished change settles the earlier Pending record of the same entry. The key is still
    // intact here, because the branch that moves it does not reach this line.
    pending.erase(key);
    auto item = std::make_shared<AssetItem>(r.name, r.size, r.md5, r.url, r.type);
    switch (r.action) {
      case Action::Add:
        item->action = AssetItem::EResAction::Add;
        manifest.AddItem(r.module, item);
        break;
      case Action::Modify:
        item->action = AssetItem::EResAction::Modify;
        manifest.ModifyItem(r.module, item);
        break;
      case Action::Delete: manifest.RemoveItem(r.module, r.name); break;
      case Action::Version: manifest.ModifyVersion(r.name); break;
      case Action::Pending: break;
    }
  }
  for (const auto& [module, name] : pending) manifest.RemoveItem(module, name);
  return {deleted.begin(), deleted.end()};
}

// Errors are ignored, and a journal that does not exist is fine.
void ManifestJournal::Remove(const std::string& versionFile) {
  std::error_code ec;
  std::filesystem::remove(PathFor(versionFile), ec);
}

// Knows only this process: a journal left by a run that ended counts as closed, so the next load
// folds it in.
bool ManifestJournal::IsOpen(const std::string& versionFile) {
  std::lock_guard lock(OpenMutex());
  return OpenFiles().count(versionFile) > 0;
}

ManifestJournal::ManifestJournal(const std::string& versionFile)
    : versionFile_(versionFile), path_(PathFor(versionFile)) {
  // The header needs the version file's text as it is now, so the file must not be rewritten while
  // records are still being added for it.
  std::string text;
  if (!ReadWhole(versionFile, text))
    throw std::runtime_error(engine::Format("Could not read {0}: {1}", versionFile, std::strerror(errno)));
#ifdef _WIN32
  // Opening empties an existing journal, so its records must have been folded into the version
  // file before.
  fd_ = ::_open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
#else
  // O_NOFOLLOW makes the open fail when the journal's name is a symbolic link, instead of emptying
  // the file it points to.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
#endif
  if (fd_ < 0) throw std::runtime_error(engine::Format("Could not create {0}: {1}", path_, std::strerror(errno)));
  {
    std::lock_guard lock(OpenMutex());
    OpenFiles().insert(versionFile_);
  }
  WriteAll(fd_, HeaderFor(text), path_);
  unsynced_ = true;
  lastSync_ = std::chrono::steady_clock::now();
}

// Syncs the journal on a thread of its own, so the frame loop never waits for the disk between
// the groups (a sync can take a good part of a second while the disk writes what the update
// wrote before it).
class ManifestJournal::BackgroundSync {
 public:
  // Members are initialised in the order of their declaration, and thread_ comes last, so the
  // mutex and the flags exist before Run uses them.
  explicit BackgroundSync(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~BackgroundSync() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Starts a sync of everything written so far; false while the last one still runs.
  bool Start() {
    std::lock_guard lock(mutex_);
    if (requested_ || busy_) return false;
    requested_ = true;
    wake_.notify_all();
    return true;
  }
  // Waits for the sync that runs, if any.
  void Wait() {
    std::unique_lock lock(mutex_);
    // The same condition variable carries requests to the thread and completions back, which is
    // why notify_all is used throughout.
    wake_.wait(lock, [&] { return !requested_ && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || requested_; });
      // A request made before the stop is still served: the thread ends only once nothing is
      // asked, so destroying the object finishes the last sync.
      if (!requested_) return;  // stopping, nothing asked
      requested_ = false;
      busy_ = true;
      // The lock is released during the sync, so Start can answer false at once instead of waiting
      // for the disk.
      lock.unlock();
      SyncFd(fd_);
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Leaves the journal file on disk for the next load to apply; only Discard deletes it.
ManifestJournal::~ManifestJournal() {
  background_.reset();  // before the descriptor goes
  if (fd_ >= 0) {
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);
#endif
    std::lock_guard lock(OpenMutex());
    // Erases one entry through its iterator; erasing by value would also unregister other journals
    // open for the same file.
    OpenFiles().erase(OpenFiles().find(versionFile_));
  }
}

// The record is handed to the system at once, so it survives the end of the process, but not a
// power loss before the next sync.
void ManifestJournal::Append(const Record& record) {
  if (fd_ < 0) throw std::runtime_error("The journal " + path_ + " is closed.");
  WriteAll(fd_, Encode(record), path_);
  unsynced_ = true;
}

void ManifestJournal::SyncIfDue() {
  if (!unsynced_ || fd_ < 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ < kSyncInterval) return;
  if (!background_) background_ = std::make_unique<BackgroundSync>(fd_);
  // unsynced_ stays true on this path, otherwise the records written since the last group would
  // not be asked for again.
  if (!background_->Start()) return;  // the last group is still on its way: the next frame asks again
  unsynced_ = false;
  lastSync_ = now;
}

// Returns only after the flush call, even if nothing new was written. It first waits for a running
// background sync, so the two do not overlap.
void ManifestJournal::Sync() {
  if (fd_ < 0) return;
  if (background_) background_->Wait();
  SyncFd(fd_);
  unsynced_ = false;
  lastSync_ = std::chrono::steady_clock::now();
}

// Meant for the point where the version file already holds the changes, since the records are lost
// with the file. The thread ends before its descriptor is closed, and the file is closed before it
// is deleted, which Windows needs. Afterwards Append throws and the sync methods do nothing.
void ManifestJournal::Discard() {
  if (fd_ < 0) return;
  background_.reset();
#ifdef _WIN32
  ::_close(fd_);
#else
  ::close(fd_);
#endif
  fd_ = -1;
  {
    std::lock_guard lock(OpenMutex());
    OpenFiles().erase(OpenFiles().find(versionFile_));
  }
  Remove(versionFile_);
}

}  // namespace AssetsManager::AssetsUpdate::Manifests
