/*
 * Collects assets in memory and packs them into a zip archive whose first entry is the JSON index
 * that BundleArchive reads. Add just checks and stores; the libzip work happens in Build, which
 * changes no member and can be called again. Build writes into a memory source, keeps its own
 * reference to it across the close and then copies the finished bytes out.
 */
#include "engine/assets/BundleWriter.h"

#include <zip.h>

#include <nlohmann/json.hpp>

#include "engine/assets/BundleArchive.h"

namespace engine {
namespace {

// 2020-01-01 00:00 UTC: every entry gets this time so builds are reproducible.
constexpr time_t kEntryTime = 1577836800;

// Copies the text, because the message belongs to the archive handle and callers discard that
// handle next.
std::string ErrorOf(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

}  // namespace

bool BundleWriter::Add(const std::string& assetName, AssetKind kind, std::string bytes, std::string& error,
                       std::string entryName) {
  if (assetName.empty()) {
    error = "an asset needs a name";
    return false;
  }
  if (entryName.empty()) entryName = assetName;
  std::string entry = "assets/" + entryName;
  for (const auto& item : items_) {
    if (item.name == assetName) {
      error = "asset " + assetName + " is added twice";
      return false;
    }
    // Different names can still collide here: asset "a" with entry name "b" and a later asset "b"
    // without one both map to "assets/b".
    if (item.entry == entry) {
      error = "entry " + entry + " is used twice";
      return false;
    }
  }
  items_.push_back({assetName, kind, std::move(entry), std::move(bytes)});
  return true;
}

bool BundleWriter::Build(std::string& out, std::string& error) const {
  nlohmann::ordered_json index;
  index["format"] = BundleArchive::kFormat;
  index["bundle"] = bundleName_;
  index["assets"] = nlohmann::ordered_json::array();
  for (const auto& item : items_)
    index["assets"].push_back({{"name", item.name}, {"kind", std::string(AssetKindName(item.kind))}, {"entry", item.entry}});
  const std::string indexText = index.dump(2) + "\n";

  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  if (!target) {
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &zerr);
  if (!za) {
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    zip_source_free(target);
    return false;
  }
  zip_error_fini(&zerr);
  // The open archive owns one reference and gives it up on close or discard. Each exit from here
  // on must free the second one.
  zip_source_keep(target);  // read back after the archive is closed

  auto add = [&](const std::string& entry, const std::string& bytes, bool compress) {
    // The source points at the caller's bytes without copying, and libzip reads them in zip_close.
    // The index text and the items must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    if (!src) return false;
    const zip_int64_t idx = zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // The archive owns the source only once zip_file_add succeeds; until then it is freed by
      // hand.
      zip_source_free(src);
      return false;
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) != 0)
      return false;
    return zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), kEntryTime, 0) == 0;
  };
  bool ok = add(BundleArchive::kIndexEntry, indexText, true);
  for (const auto& item : items_) {
    if (!ok) break;
    // Encoded media gains nothing from deflate.
    const bool compress = item.kind != AssetKind::AudioClip && item.kind != AssetKind::Texture;
    ok = add(item.entry, item.bytes, compress);
  }
  if (!ok) {
    error = ErrorOf(za);
    zip_discard(za);
    zip_source_free(target);
    return false;
  }
  // Compression and writing happen here, so most errors surface now. A failed close leaves the
  // archive open, hence the discard.
  if (zip_close(za) != 0) {
    error = ErrorOf(za);
    zip_discard(za);
    zip_source_free(target);
    return false;
  }
  bool read = zip_source_open(target) == 0;
  if (read) {
    // The size is found by seeking to the end; the source must be rewound before the read.
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    read = size >= 0;
    if (read) {
      out.resize(static_cast<size_t>(size));
      read = zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size)) == size;
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  if (!read) {
    error = "the archive cannot be read back";
    return false;
  }
  return true;
}

}  // namespace engine
