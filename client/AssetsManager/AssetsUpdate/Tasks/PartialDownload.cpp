#include "AssetsManager/AssetsUpdate/Tasks/PartialDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "AssetsManager/Utility.h"

namespace AssetsManager::AssetsUpdate::Tasks {
namespace {

constexpr std::string_view kMagic = "quillmere-partial 1";
constexpr size_t kMaxRecordBytes = 4096;

bool Storable(const std::string& value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos; }

// The partial file a temporary file belongs to: itself, or the one its record describes.
std::string PartialOf(const std::string& path) {
  if (!std::string_view(path).ends_with(Utility::kResumeSuffix)) return path;
  return path.substr(0, path.size() - Utility::kResumeSuffix.size()) + std::string(Utility::kDownloadSuffix);
}

}  // namespace

std::optional<PartialDownload> PartialDownload::FromResponse(long status, const engine::net::HeaderList& headers) {
  if (status != 200) return std::nullopt;
  const std::string_view ranges = engine::net::HeaderValue(headers, "Accept-Ranges");
  if (ranges.find("bytes") == std::string_view::npos) return std::nullopt;
  PartialDownload p;
  // A weak ETag ("W/...") cannot guard a range: only a strong one, quoted, is kept.
  const std::string_view etag = engine::net::HeaderValue(headers, "ETag");
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') p.etag = std::string(etag);
  p.lastModified = std::string(engine::net::HeaderValue(headers, "Last-Modified"));
  if (p.validator().empty()) return std::nullopt;
  return p;
}

std::string PartialDownload::PathOf(const std::string& partialPath) {
  std::string_view base = partialPath;
  if (base.ends_with(Utility::kDownloadSuffix)) base.remove_suffix(Utility::kDownloadSuffix.size());
  return std::string(base) + std::string(Utility::kResumeSuffix);
}

std::optional<PartialDownload> PartialDownload::Read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size > 0 && static_cast<size_t>(st.st_size) <= kMaxRecordBytes) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);

  PartialDownload p;
  std::string_view rest = text;
  bool first = true, url = false, md5 = false, size = false, etag = false, date = false;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;  // a torn record
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    if (value.find('\r') != std::string_view::npos || value.find('\0') != std::string_view::npos) return std::nullopt;
    auto once = [](bool& seen) { return !std::exchange(seen, true); };
    if (key == "url" && once(url)) {
      p.url = std::string(value);
    } else if (key == "md5" && once(md5)) {
      p.md5 = std::string(value);
    } else if (key == "size" && once(size)) {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), p.size);
      if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    } else if (key == "etag" && once(etag)) {
      p.etag = std::string(value);
    } else if (key == "last-modified" && once(date)) {
      p.lastModified = std::string(value);
    } else {
      return std::nullopt;  // unknown or repeated
    }
  }
  if (first || !url || !md5 || !size || p.url.empty() || p.validator().empty()) return std::nullopt;
  return p;
}

bool PartialDownload::Write(const std::string& path) const {
  if (!Storable(url) || !Storable(md5) || !Storable(etag) || !Storable(lastModified) || validator().empty())
    return false;
  std::string text = std::string(kMagic) + "\nurl " + url + "\nmd5 " + md5 + "\nsize " + std::to_string(size) + "\n";
  if (!etag.empty()) text += "etag " + etag + "\n";
  if (!lastModified.empty()) text += "last-modified " + lastModified + "\n";
  if (text.size() > kMaxRecordBytes) return false;
  try {
    Utility::WriteFileBelowRoot(path, text);  // owner-only, replacing a file or link, never following one
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unordered_set<std::string> PartialDownload::RemoveAllBut(const std::string& root,
                                                              const std::unordered_set<std::string>& keep) {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> partials, records;  // regular files among those to keep
  std::vector<fs::path> found;
  std::error_code ec;
  // Links to folders are not followed: only what lies below the root itself is looked at.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!Utility::IsDownloadTemporaryName(name)) continue;
    const std::string partial = PartialOf(it->path().string());
    std::error_code st;
    if (keep.count(partial) && !it->is_symlink(st) && it->is_regular_file(st))
      (name.ends_with(Utility::kResumeSuffix) ? records : partials).insert(partial);
    found.push_back(it->path());
  }
  std::unordered_set<std::string> kept;
  for (const std::string& partial : partials)
    if (records.count(partial)) kept.insert(partial);
  for (const auto& path : found) {
    if (kept.count(PartialOf(path.string()))) continue;
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
  }
  return kept;
}

}  // namespace AssetsManager::AssetsUpdate::Tasks
