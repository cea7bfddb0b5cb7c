/*
 * Opens a zip archive from disk or memory, turns its JSON index into a table of entries, and reads
 * each listed entry once before handing the archive out. Both open functions end in Init, which
 * has ReadIndex fill the table and the two name maps and then passes each table row to Read. After
 * a successful open the table no longer changes, so a pointer returned by Find stays valid as long
 * as the archive lives. A failure at any stage destroys the half-built archive and leaves the
 * reason in `error`.
 */
#include "engine/assets/BundleArchive.h"

#include <zip.h>

#include <mutex>
#include <stdexcept>

#include "engine/util/Json.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The message belongs to the error object, so it is copied into a string before zip_error_fini
  // releases it.
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string ZipErrorText(zip_error_t* e) { return e ? zip_error_strerror(e) : "unknown archive error"; }

// Opening an archive converts every entry's date with mktime, whose time-zone state the C library
// rewrites on each call under a lock of its own that the thread sanitizer cannot see. Archives
// are opened one at a time (reading their entries, the bulk of the work, still runs in parallel).
std::mutex& OpenLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences survive and the result does not
// depend on the locale.
std::string FoldAsciiCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Json ParseBoundedJson(std::string_view text, int maxDepth) {
  json::Limits limits;
  limits.maxDepth = maxDepth;
  return json::ReadOrdered(text, nullptr, limits);
}

std::unique_ptr<BundleArchive> BundleArchive::OpenFile(const std::string& path, std::string& error) {
  int code = 0;
  zip_t* za = nullptr;
  {
    std::lock_guard<std::mutex> guard(OpenLock());
    za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  }
  if (!za) {
    error = ZipErrorText(code);
    return nullptr;
  }
  std::unique_ptr<BundleArchive> archive(new BundleArchive());
  // From here on the destructor discards the handle, so the early return after a failed Init does
  // not leak it.
  archive->archive_ = za;
  if (!archive->Init({}, error)) return nullptr;
  return archive;
}

std::unique_ptr<BundleArchive> BundleArchive::OpenMemory(std::string bytes, std::string& error,
                                                         const Progress& progress) {
  std::unique_ptr<BundleArchive> archive(new BundleArchive());
  // The bytes move into the archive first because the zip source created next only points at them;
  // the 0 argument tells libzip not to free them. They must stay unchanged while the archive is
  // open.
  archive->bytes_ = std::move(bytes);
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(archive->bytes_.data(), archive->bytes_.size(), 0, &zerr);
  if (!src) {
    error = ZipErrorText(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_t* za = nullptr;
  {
    std::lock_guard<std::mutex> guard(OpenLock());
    za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  }
  if (!za) {
    error = ZipErrorText(&zerr);
    zip_error_fini(&zerr);
    // libzip takes over the source only when the open succeeds, so after a failure it is still
    // ours to free.
    zip_source_free(src);
    return nullptr;
  }
  zip_error_fini(&zerr);
  archive->archive_ = za;  // the archive owns the source from here on
  if (!archive->Init(progress, error)) return nullptr;
  return archive;
}

BundleArchive::~BundleArchive() {
  // Discarding closes without writing anything. It runs before the members are destroyed, so
  // bytes_ still backs the source at this point.
  if (archive_) zip_discard(archive_);
}

bool BundleArchive::Init(const Progress& progress, std::string& error) {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  // The index occupies an entry of its own, hence the extra one: 65536 assets plus the index make
  // 65537.
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries + 1) {
    error = "the archive holds too many entries";
    return false;
  }
  if (!ReadIndex(error)) return false;
  // Every listed entry is read once now: a bundle that opens can hand out all of its assets.
  uint64_t total = 0;
  // Cannot overflow, because ReadIndex has already held the sum to kMaxTotalSize.
  for (const auto& e : entries_) total += e.size;
  uint64_t done = 0;
  std::string scratch;
  for (const auto& e : entries_) {
    if (!Read(e, scratch, error)) {
      error = "entry " + e.entry + ": " + error;
      return false;
    }
    done += e.size;
    // Sizes of 100 and 300 report 0.25, then 1. With only empty assets total is 0, and the guard
    // avoids dividing by it.
    if (progress && total > 0) progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
  }
  if (progress) progress(1.0f);
  return true;
}

bool BundleArchive::ReadIndex(std::string& error) {
  const zip_int64_t at = zip_name_locate(archive_, kIndexEntry, 0);
  if (at < 0) {
    error = "the archive has no index";
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // libzip fills in only the fields it flags as valid, so the size means nothing without
  // ZIP_STAT_SIZE.
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(at), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    error = "the index cannot be read";
    return false;
  }
  // Checked before Read, which allocates the declared size up front.
  if (st.size > kMaxIndexSize) {
    error = "the index is too large";
    return false;
  }
  // The index is not part of entries_, so a temporary entry lets Read apply the same length and
  // CRC checks to it.
  BundleEntry indexEntry{kIndexEntry, AssetKind::Text, kIndexEntry, static_cast<uint64_t>(at), st.size};
  std::string text;
  if (!Read(indexEntry, text, error)) {
    error = "the index cannot be read: " + error;
    return false;
  }
  const Json doc = ParseBoundedJson(text, 8);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the index is not a JSON object";
    return false;
  }
  auto format = doc.find("format");
  if (format == doc.end() || !format->is_number_integer() || format->get<int64_t>() != kFormat) {
    error = "the index has an unknown format";
    return false;
  }
  if (auto b = doc.find("bundle"); b != doc.end() && b->is_string()) bundleName_ = b->get<std::string>();
  auto assets = doc.find("assets");
  if (assets == doc.end() || !assets->is_array()) {
    error = "the index lists no assets";
    return false;
  }
  if (assets->size() > kMaxEntries) {
    error = "the index lists too many assets";
    return false;
  }
  uint64_t total = 0;
  for (const Json& a : *assets) {
    if (!a.is_object()) {
      error = "an index entry is not an object";
      return false;
    }
    auto name = a.find("name");
    auto kind = a.find("kind");
    auto entry = a.find("entry");
    if (name == a.end() || !name->is_string() || name->get_ref<const std::string&>().empty() || kind == a.end() ||
        !kind->is_string() || entry == a.end() || !entry->is_string()) {
      error = "an index entry lacks its name, kind or entry";
      return false;
    }
    BundleEntry e;
    e.name = name->get<std::string>();
    e.entry = entry->get<std::string>();
    if (!ParseAssetKind(kind->get_ref<const std::string&>(), e.kind)) {
      error = "asset " + e.name + " has an unknown kind";
      return false;
    }
    if (byName_.count(e.name)) {
      error = "asset " + e.name + " is listed twice";
      return false;
    }
    const zip_int64_t idx = zip_name_locate(archive_, e.entry.c_str(), 0);
    // The index cannot be listed as an asset. Two assets may share another entry, whose size then
    // counts twice towards the total.
    if (idx < 0 || e.entry == kIndexEntry) {
      error = "asset " + e.name + " names a missing entry";
      return false;
    }
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      error = "asset " + e.name + " cannot be examined";
      return false;
    }
    if (st.size > kMaxEntrySize) {
      error = "asset " + e.name + " is too large";
      return false;
    }
    // Each size was bounded just above, so the sum stays far below the 64-bit limit before the
    // total is tested.
    total += st.size;
    if (total > kMaxTotalSize) {
      error = "the bundle is too large";
      return false;
    }
    e.index = static_cast<uint64_t>(idx);
    e.size = st.size;
    // entries_.size() is the position the push_back below will fill, so both maps must be updated
    // before it. Positions are stored because growth of the vector moves the entries.
    byName_.emplace(e.name, entries_.size());
    byFoldedName_.emplace(FoldAsciiCase(e.name), entries_.size());  // keeps the first of a case clash
    entries_.push_back(std::move(e));
  }
  return true;
}

// With "Icon" and then "icon" listed, "icon" finds the second by exact match, while "ICON" finds
// the first through the folded map.
const BundleEntry* BundleArchive::Find(std::string_view name) const {
  if (auto it = byName_.find(std::string(name)); it != byName_.end()) return &entries_[it->second];
  if (auto it = byFoldedName_.find(FoldAsciiCase(name)); it != byFoldedName_.end()) return &entries_[it->second];
  return nullptr;
}

// On failure `out` is left empty, so a caller does not see partial data.
bool BundleArchive::Read(const BundleEntry& entry, std::string& out, std::string& error) const {
  out.clear();
  if (!archive_) {
    error = "the archive is closed";
    return false;
  }
  if (entry.size > kMaxEntrySize) {
    error = "the entry is too large";
    return false;
  }
  zip_file_t* f = zip_fopen_index(archive_, entry.index, 0);
  if (!f) {
    error = ZipErrorText(zip_get_error(archive_));
    return false;
  }
  out.resize(static_cast<size_t>(entry.size));
  uint64_t got = 0;
  bool ok = true;
  // zip_fread may return fewer bytes than asked for, so reading goes on until the declared size is
  // reached or the data ends.
  while (got < entry.size) {
    const zip_int64_t n = zip_fread(f, out.data() + got, entry.size - got);
    if (n < 0) {
      error = ZipErrorText(zip_file_get_error(f));
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  if (ok && got != entry.size) {
    error = "the entry is shorter than declared";
    ok = false;
  }
  if (ok) {
    // Reading past the declared end must give nothing; it also makes the CRC check run.
    char extra = 0;
    const zip_int64_t n = zip_fread(f, &extra, 1);
    if (n != 0) {
      error = n < 0 ? ZipErrorText(zip_file_get_error(f)) : "the entry is longer than declared";
      ok = false;
    }
  }
  const int closed = zip_fclose(f);
  // A close error is reported only when nothing failed earlier, which keeps the first reason.
  if (ok && closed != 0) {
    error = ZipErrorText(closed);
    ok = false;
  }
  if (!ok) out.clear();
  return ok;
}

}  // namespace engine
