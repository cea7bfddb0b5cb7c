// What the update knows about a partial download ("<name>.qmpart"), kept beside it as
// "<name>.qmresume" so that a later attempt, or the next run after a kill, can continue the file
// with a range request instead of fetching it again from its first byte.
//
// The record is the client's own state, yet the data folder may hold anything: it is read as
// untrusted (a regular file of this user, owner-only, at most 4 KiB, exactly the lines below), and
// anything else means the partial file is discarded. Format, one field per line:
//
//   quillmere-partial 1
//   url <the entry's address>
//   md5 <the entry's listed MD5>
//   size <the entry's listed size>
//   etag <the response's strong ETag>          (one of the two validators, or both)
//   last-modified <the response's Last-Modified>
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "engine/net/DownloadHandler.h"

namespace AssetsManager::AssetsUpdate::Tasks {

struct PartialDownload {
  std::string url;
  std::string md5;
  int64_t size = -1;
  std::string etag;
  std::string lastModified;

  // What an If-Range header sends: the ETag, else the Last-Modified date.
  const std::string& validator() const { return etag.empty() ? lastModified : etag; }

  // The record of a fresh response, when it can be continued later: a 200 that says
  // "Accept-Ranges: bytes" and gives a validator (a strong ETag, or a Last-Modified date). None
  // for a server without ranges.
  static std::optional<PartialDownload> FromResponse(long status, const engine::net::HeaderList& headers);

  static std::string PathOf(const std::string& partialPath);  // "<partial>" -> "<name>.qmresume"
  // None when the file is missing, not a regular file of this user with owner-only permissions,
  // too large or malformed.
  static std::optional<PartialDownload> Read(const std::string& path);
  // Owner-only, replacing what was there (never through a link; the path lies below the local
  // root); false when it cannot be written or a field cannot be stored (a line break in it).
  bool Write(const std::string& path) const;

  // Removes every "*.qmpart" and "*.qmresume" below `root` (links and all, never followed), except
  // the partial files named in `keep` that have a record, and their records. Returns the partial
  // files kept.
  static std::unordered_set<std::string> RemoveAllBut(const std::string& root,
                                                      const std::unordered_set<std::string>& keep);
};

}  // namespace AssetsManager::AssetsUpdate::Tasks
