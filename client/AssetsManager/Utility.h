// Where content lives: the writable local root, the platform folder name, the URI forms under
// which local files and the package's streaming assets are read, preparing a path for a new file,
// and the size and MD5 of a local file. Every other part builds its paths from these.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "engine/app/Application.h"

namespace AssetsManager {

class Utility {
 public:
  static constexpr const char* AssetBundlesOutputPath = "AssetBundles";

  // The running platform's folder name; empty when the platform has none.
  static std::string GetPlatformName();
  // "OSX", "Windows", "iOS", "Android", "WebGL"; empty for any other platform (editors included).
  static std::string GetPlatformForAssetBundles(engine::RuntimePlatform platform);

  // The temporary cache folder on iPhone/iPad, the persistent data folder elsewhere.
  static std::string GetLocalRootPath();
  // Local root + "main" + "lua".
  static std::string GetLocalLuaFilePath();
  // The package's streaming assets folder, unchanged.
  static std::string GetAssetsPath();
  // "file:///" + path on Windows (player and editor), "file://" + path elsewhere; not escaped.
  static std::string ConvertPathToWWWURI(const std::string& path);
  // The streaming-assets URI of a file: on Android the folder (already a URI) joined with the
  // name; on Windows "file:///" + folder joined with it; elsewhere "file://" + folder joined.
  static std::string GetStreamingAssetsURI(const std::string& fileName);

  // Makes a path ready for a new file: deletes a file that exists there, otherwise creates the
  // path's directory (with its parents) when missing.
  static void PurePathAndFile(const std::string& path);

  // Size and MD5 (32 lower-case hex digits) of a file; false (size 0, md5 "") when there is no
  // file at the path. Read errors of an existing file propagate.
  static bool GetFileInfo(const std::string& path, int64_t& size, std::string& md5);
  // The same for a stream: MD5 from its current position to its end, size = its whole length.
  // A null stream logs "fs 是空" and yields false.
  static bool GetFileInfo(std::istream* fs, int64_t& size, std::string& md5);
  // The lower-case hexadecimal text of a digest (the form MD5s take in version files).
  static std::string HexDigits(const unsigned char* bytes, size_t length);

  // Whether a path from content or from the server stays inside the folder it is joined to:
  // relative, with "/" separators only, no drive, no empty, "." or ".." segment.
  static bool IsSafeRelativePath(std::string_view path);
  // One plain folder name (a safe relative path of a single segment).
  static bool IsPlainFolderName(std::string_view name);

  // The client's own files never share a folder with content. They live directly in the local
  // root ("version.xml", "version.xml.remote", the save temporaries "version.xml.tmp...", the
  // update journal, "preferences.sqlite" with "-wal"/"-shm", the secure store) or in the client's
  // own folders (the temporary cache folder when it lies in the local root), and downloads are
  // written as "<name>.qmpart" beside their target, with what is known about a partial one that
  // may be continued in "<name>.qmresume". Content lives only inside module folders:
  //  - a module folder is a plain folder name that is none of the client's own names;
  //  - an entry of a module names a file inside that module's folder ("main/lua/a.lua" in "main"),
  //    never the module folder itself, and no segment of it ends with either temporary suffix.
  static constexpr std::string_view kDownloadSuffix = ".qmpart";
  static constexpr std::string_view kResumeSuffix = ".qmresume";
  // A name ending with one of the two suffixes.
  static bool IsDownloadTemporaryName(std::string_view name);
  static bool IsClientOwnName(std::string_view rootName);
  static bool IsModuleFolderName(std::string_view module);
  static bool IsEntryNameOfModule(std::string_view module, std::string_view entryName);

  // Writes, renames and deletions below the local root never follow a symbolic link. These throw
  // std::runtime_error when `path` is not below the local root or when one of its folders below
  // the root is a link or not a folder.
  // Creates the missing folders of `path` below the root (owner-only), then removes a file or link
  // (never followed) at `path`, so a new file can be created there.
  static void PrepareFileBelowRoot(const std::string& path);
  // Creates the folder `path` below the root and its missing parents (owner-only); throws when it
  // or one of them is a link or not a folder.
  static void MakeFolderBelowRoot(const std::string& path);
  // Checks the folders of `path` below the root exist as real folders.
  static void CheckFoldersBelowRoot(const std::string& path);
  // Removes the file or link at `path` (a link itself, never its target); false when nothing was
  // there. A folder at `path` is left alone (false).
  static bool RemoveFileBelowRoot(const std::string& path);
  // The same below another folder (for code that knows its folder but not the running player).
  static bool RemoveFileBelow(const std::string& root, const std::string& path);
  // Removes a module's folder with everything in it, never following a link: a link in its place
  // is removed itself. A file in its place is left alone. False when nothing was removed.
  static bool RemoveFolderBelowRoot(const std::string& path);
  // Writes `bytes` as a new owner-only file at `path` (PrepareFileBelowRoot first; the file is
  // created afresh, never through a link).
  static void WriteFileBelowRoot(const std::string& path, std::string_view bytes);
  // A real folder (not a link) at `path`.
  static bool IsRealFolder(const std::string& path);

  // The platform's path join: a separator between the parts unless the first ends with one; an
  // absolute later part replaces what precedes it.
  static std::string Combine(std::string_view first, std::string_view second);
  template <class... Rest>
  static std::string Combine(std::string_view first, std::string_view second, const Rest&... rest) {
    return Combine(Combine(first, second), rest...);
  }
};

}  // namespace AssetsManager
