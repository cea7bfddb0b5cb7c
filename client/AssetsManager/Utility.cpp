/*
 * Builds the paths and URIs of local content, decides which names content may use, and changes
 * files below the local root without following links. The name tests work on text alone and build
 * on each other, from IsSafeRelativePath up to IsEntryNameOfModule. The disk methods first split a
 * path into the folders between root and target, look at them from the top down, and touch the
 * target only after that. A path that must not be used raises an exception, while a removal that
 * finds nothing returns false. The local root comes from the running player, except in
 * RemoveFileBelow, which is given one.
 */
#include "AssetsManager/Utility.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Player.h"

namespace AssetsManager {
namespace {

engine::Application& App() { return engine::Player::Current().application(); }

bool IsWindows(engine::RuntimePlatform p) {
  return p == engine::RuntimePlatform::WindowsPlayer || p == engine::RuntimePlatform::WindowsEditor;
}

// Tests the Unix and the Windows forms on every platform, so a name is judged alike wherever it is
// read. A drive letter needs no slash after it: "C:a" counts as absolute.
bool IsAbsolute(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '/' || p[0] == '\\') return true;
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Small enough that a block read from the file is still in the core's cache when it is hashed
// (a megabyte is not: the hash then reads it back from memory).
constexpr size_t kHashBlock = 64 << 10;

}  // namespace

// "/data" and "main" give "/data/main", as do "/data/" and "main". An absolute second part wins,
// so "/data" and "/etc" give "/etc"; names from outside need IsSafeRelativePath before they are
// joined.
std::string Utility::Combine(std::string_view first, std::string_view second) {
  if (second.empty()) return std::string(first);
  if (first.empty() || IsAbsolute(second)) return std::string(second);
  std::string out(first);
  if (out.back() != '/' && out.back() != '\\') out.push_back('/');
  out.append(second);
  return out;
}

bool Utility::IsSafeRelativePath(std::string_view path) {
  if (path.empty() || IsAbsolute(path) || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // The bound includes path.size() so that a trailing slash is caught: for "a/" the second round
  // starts at 2, finds an empty segment and refuses it. For "a" the next start is 2, past the size
  // of 1, and the loop ends.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool Utility::IsPlainFolderName(std::string_view name) {
  return IsSafeRelativePath(name) && name.find('/') == std::string_view::npos;
}

bool Utility::IsDownloadTemporaryName(std::string_view name) {
  return name.ends_with(kDownloadSuffix) || name.ends_with(kResumeSuffix);
}

// The first test goes by prefix, so it covers the files kept beside these two, such as
// "version.xml.remote" and "preferences.sqlite-wal".
bool Utility::IsClientOwnName(std::string_view rootName) {
  if (rootName.starts_with("version.xml") || rootName.starts_with("preferences.sqlite")) return true;
  if (IsDownloadTemporaryName(rootName)) return true;
  // The temporary cache folder, when it is a folder of the local root (the default on every
  // platform whose local root is the persistent data folder).
  // Both are absolute and normal, without a trailing slash: compared as text.
  const std::string root = GetLocalRootPath();
  const std::string& cache = App().temporaryCachePath();
  const size_t slash = cache.rfind('/');
  // With root "/d" and cache "/d/tmp" the part before the last slash equals the root, so "tmp" is
  // taken. Where the local root is the cache folder itself, its parent cannot equal it and nothing
  // matches.
  return slash != std::string::npos && slash > 0 && std::string_view(cache).substr(0, slash) == root &&
         std::string_view(cache).substr(slash + 1) == rootName;
}

bool Utility::IsModuleFolderName(std::string_view module) {
  return IsPlainFolderName(module) && !IsClientOwnName(module);
}

bool Utility::IsEntryNameOfModule(std::string_view module, std::string_view entryName) {
  if (!IsModuleFolderName(module) || !IsSafeRelativePath(entryName)) return false;
  // For module "main", "main/" is too short, since it names no file, and "main2/a" fails because
  // the character after the module name is not a slash. "main/a" passes.
  if (entryName.size() <= module.size() + 1 || !entryName.starts_with(module) || entryName[module.size()] != '/')
    return false;
  size_t start = 0;
  // A strict bound is enough here, because IsSafeRelativePath has already refused a trailing
  // slash.
  while (start < entryName.size()) {
    const size_t end = std::min(entryName.find('/', start), entryName.size());
    if (IsDownloadTemporaryName(entryName.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

namespace {

namespace fs = std::filesystem;

// The folders from root (excluded) down to the parent of `path`.
std::vector<fs::path> FoldersBelow(const std::string& rootPath, const std::string& path) {
  // Works on the text only, so ".." is resolved before anything is looked at on disk: below root
  // "/d", the path "/d/../x" becomes "../x" and is refused. The root itself comes out as "." and
  // is refused as well.
  const fs::path root = fs::path(rootPath).lexically_normal();
  const fs::path target = fs::path(path).lexically_normal();
  const fs::path relative = target.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    throw std::runtime_error("Refusing " + path + ": it is not below " + root.string());
  std::vector<fs::path> folders;
  fs::path at = root;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    // The last part is the target and is left out. For "/d/main/lua/a.lua" below "/d" the result
    // is "/d/main" and "/d/main/lua", parents first, which lets callers create them in that order.
    if (std::next(it) == relative.end()) break;
    at /= *it;
    folders.push_back(at);
  }
  return folders;
}

std::vector<fs::path> FoldersBelowRoot(const std::string& path) { return FoldersBelow(Utility::GetLocalRootPath(), path); }

// The checks take the folder's status as found (one look at each folder).
void RequireRealFolder(const fs::file_status& st, const fs::path& folder, const std::string& path) {
  if (fs::is_symlink(st))
    throw std::runtime_error("Refusing " + path + ": " + folder.string() + " is a symbolic link");
  if (!fs::is_directory(st)) throw std::runtime_error("Refusing " + path + ": " + folder.string() + " is not a folder");
}

// symlink_status describes the link and not what it points to. A missing folder, or one whose
// status cannot be read, is not a directory either and so throws.
void RequireRealFolder(const fs::path& folder, const std::string& path) {
  std::error_code ec;
  RequireRealFolder(fs::symlink_status(folder, ec), folder, path);
}

}  // namespace

namespace {
// Makes `folder` owner-only when it is missing; it must then be a real folder.
void MakeFolder(const fs::path& folder, const std::string& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(folder, ec);
  if (fs::exists(st)) {
    RequireRealFolder(st, folder, path);
    return;
  }
  // A failure to create is not reported on the spot: the check at the end decides, so a folder
  // that someone else made in the meantime is accepted, while a link or file put there is refused.
  // The permissions are set separately because the umask affects those of a new folder.
  fs::create_directory(folder, ec);
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace | fs::perm_options::nofollow, ec);
  RequireRealFolder(folder, path);
}
}  // namespace

// The folders come first because the removal treats a missing one as nothing to do. A folder at
// the path itself is left in place, and the exclusive open in WriteFileBelowRoot then fails on it.
void Utility::PrepareFileBelowRoot(const std::string& path) {
  for (const fs::path& folder : FoldersBelowRoot(path)) MakeFolder(folder, path);
  RemoveFileBelowRoot(path);
}

void Utility::MakeFolderBelowRoot(const std::string& path) {
  for (const fs::path& folder : FoldersBelowRoot(path)) MakeFolder(folder, path);
  // The loop stops at the parent, so the folder itself takes one more step.
  MakeFolder(fs::path(path).lexically_normal(), path);
}

// Unlike the removals, this throws for a missing folder too.
void Utility::CheckFoldersBelowRoot(const std::string& path) {
  for (const fs::path& folder : FoldersBelowRoot(path)) RequireRealFolder(folder, path);
}

namespace {
// For removals: true when every folder of path exists as a real folder, false at the first missing
// one (nothing to remove); throws at a link or a file in a folder's place.
bool FoldersPresent(const std::string& root, const std::string& path) {
  // Goes from the top down and stops at the first gap, since nothing can exist below a missing
  // folder.
  for (const fs::path& folder : FoldersBelow(root, path)) {
    std::error_code ec;
    const auto st = fs::symlink_status(folder, ec);
    if (!fs::exists(st)) return false;
    RequireRealFolder(st, folder, path);
  }
  return true;
}
}  // namespace

bool Utility::RemoveFileBelowRoot(const std::string& path) { return RemoveFileBelow(GetLocalRootPath(), path); }

bool Utility::RemoveFileBelow(const std::string& root, const std::string& path) {
  if (!FoldersPresent(root, path)) return false;
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return false;
  return fs::remove(path, ec);  // a link is removed itself
}

// Uses the throwing forms of remove and remove_all, so a folder that cannot be deleted raises an
// error. RemoveFileBelow returns false in that case.
bool Utility::RemoveFolderBelowRoot(const std::string& path) {
  if (!FoldersPresent(GetLocalRootPath(), path)) return false;
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (fs::is_symlink(st)) return fs::remove(path);  // the link in the folder's place, never its target
  if (!fs::is_directory(st)) return false;           // nothing, or a file that is no module's folder
  return fs::remove_all(path) > 0;  // remove_all never follows the links inside
}

void Utility::WriteFileBelowRoot(const std::string& path, std::string_view bytes) {
  PrepareFileBelowRoot(path);
  // O_EXCL makes the open fail if anything, even a link, has appeared at the path since it was
  // cleared, so existing data is never written over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    // A signal interrupted the call before any byte was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno before the message is built.
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
    }
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next round goes on with the
    // remaining 6.
    data += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

bool Utility::IsRealFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

std::string Utility::GetPlatformName() { return GetPlatformForAssetBundles(App().platform()); }

std::string Utility::GetPlatformForAssetBundles(engine::RuntimePlatform platform) {
  switch (platform) {
    case engine::RuntimePlatform::OSXPlayer: return "OSX";
    case engine::RuntimePlatform::WindowsPlayer: return "Windows";
    case engine::RuntimePlatform::IPhonePlayer: return "iOS";
    case engine::RuntimePlatform::Android: return "Android";
    case engine::RuntimePlatform::WebGLPlayer: return "WebGL";
    default: return {};
  }
}

std::string Utility::GetLocalRootPath() {
  auto& app = App();
  return app.platform() == engine::RuntimePlatform::IPhonePlayer ? app.temporaryCachePath()
                                                                  : app.persistentDataPath();
}

std::string Utility::GetLocalLuaFilePath() { return Combine(GetLocalRootPath(), "main", "lua"); }

std::string Utility::GetAssetsPath() { return App().streamingAssetsPath(); }

std::string Utility::ConvertPathToWWWURI(const std::string& path) {
  return (IsWindows(App().platform()) ? "file:///" : "file://") + path;
}

std::string Utility::GetStreamingAssetsURI(const std::string& fileName) {
  auto& app = App();
  const std::string folder = app.streamingAssetsPath();
  if (app.platform() == engine::RuntimePlatform::Android) return Combine(folder, fileName);
  return Combine((IsWindows(app.platform()) ? "file:///" : "file://") + folder, fileName);
}

// When a file is there its directory must exist too, so deleting it is all that is needed. Errors
// are dropped, and a caller notices a failure only when it opens the path. The path is not tied to
// the local root here; PrepareFileBelowRoot does that.
void Utility::PurePathAndFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_regular_file(p, ec)) {
    fs::remove(p, ec);
    return;
  }
  const fs::path dir = p.parent_path();
  if (!dir.empty() && !fs::exists(dir, ec)) fs::create_directories(dir, ec);
}

bool Utility::GetFileInfo(const std::string& path, int64_t& size, std::string& md5) {
  size = 0;
  md5.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in;
  // Unbuffered: the hash reads large blocks straight from the file.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  // Opened only after the buffer was switched off, since common library implementations ignore
  // that setting on a file that is already open.
  in.open(path, std::ios::binary);
  if (!in) return false;
  return GetFileInfo(&in, size, md5);  // the stream closes on every path when `in` goes
}

bool Utility::GetFileInfo(std::istream* fs, int64_t& size, std::string& md5) {
  size = 0;
  md5.clear();
  if (!fs) {
    engine::Log::Error("fs 是空");
    return false;
  }
  const auto start = fs->tellg();
  fs->seekg(0, std::ios::end);
  const auto end = fs->tellg();
  fs->seekg(start);
  // tellg gives -1 on a stream that cannot be positioned. Testing here, after the seek back, also
  // ensures that hashing begins where the caller left the stream.
  if (start < 0 || end < 0 || !*fs) throw std::ios_base::failure("cannot measure the stream");

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
  // One block per thread, allocated once and never cleared: hashing many small files must not
  // pay for a fresh block each time.
  thread_local std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kHashBlock);
  while (true) {
    fs->read(block.get(), static_cast<std::streamsize>(kHashBlock));
    const std::streamsize got = fs->gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), block.get(), static_cast<size_t>(got)) != 1)
      throw std::runtime_error("MD5 update failed");
    // The last, short read sets the end and fail flags in the normal course, so only bad() marks a
    // real read error.
    if (fs->bad()) throw std::ios_base::failure("read error while hashing");
    // A short block means the end. 100000 bytes take two reads, 65536 and 34464; a file of exactly
    // 65536 bytes needs a second read that yields 0.
    if (got < static_cast<std::streamsize>(kHashBlock)) break;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw std::runtime_error("MD5 final failed");
  md5 = HexDigits(digest, length);
  // This is the length of the whole stream even when hashing began further in: starting at 10 of
  // 100 bytes, size is 100 while the MD5 covers 90. Both results are set only at the end, so an
  // exception leaves them at 0 and empty.
  size = static_cast<int64_t>(end);
  return true;
}

std::string Utility::HexDigits(const unsigned char* bytes, size_t length) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // The high half of the byte comes first, and a leading zero is kept: 0x0F gives "0f", so the
    // text is always twice as long as the digest.
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

}  // namespace AssetsManager
