// The bundle container: a zip archive whose entry "index.json" lists every asset with its name,
// its kind and the archive entry that holds it.
//
//   { "format": 1, "bundle": "ui/uiprefab/updatepanel.ab",
//     "assets": [ { "name": "updatepanel", "kind": "template", "entry": "assets/updatepanel.json" } ] }
//
// Bundle files come from a server and from the app package, so the reader treats them as hostile:
// an archive that is truncated, corrupted or out of bounds opens as no archive with the reason in
// `error`. Opening reads every listed entry once (decompression and CRC), so a bundle that opens
// can hand out every asset it lists. The reader depends on libzip and the JSON library only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"

struct zip;
struct zip_source;

namespace engine {

struct BundleEntry {
  std::string name;   // asset name
  AssetKind kind;
  std::string entry;  // archive entry path
  uint64_t index = 0;  // archive entry number
  uint64_t size = 0;   // uncompressed bytes
};

class BundleArchive {
 public:
  static constexpr const char* kIndexEntry = "index.json";
  static constexpr int kFormat = 1;
  // Bounds on what a bundle may declare.
  static constexpr uint64_t kMaxIndexSize = 4ull << 20;
  static constexpr uint64_t kMaxEntrySize = 256ull << 20;
  static constexpr uint64_t kMaxTotalSize = 1ull << 30;
  static constexpr uint64_t kMaxEntries = 65536;
  static constexpr int kMaxJsonDepth = 128;  // as engine::json::kMaxDepth

  // `progress` receives the fraction of listed bytes verified so far; it runs on the opening thread.
  using Progress = std::function<void(float)>;

  static std::unique_ptr<BundleArchive> OpenFile(const std::string& path, std::string& error);
  static std::unique_ptr<BundleArchive> OpenMemory(std::string bytes, std::string& error,
                                                   const Progress& progress = {});

  ~BundleArchive();
  BundleArchive(const BundleArchive&) = delete;
  BundleArchive& operator=(const BundleArchive&) = delete;

  // The name the index gives the bundle (informational; the loader knows it by its file).
  const std::string& bundleName() const { return bundleName_; }
  const std::vector<BundleEntry>& entries() const { return entries_; }
  // The asset of that name: exact match first, else the first one equal ignoring ASCII case.
  const BundleEntry* Find(std::string_view name) const;
  // The entry's bytes; false (reason in `error`) when they cannot be read.
  bool Read(const BundleEntry& entry, std::string& out, std::string& error) const;

 private:
  BundleArchive() = default;
  bool Init(const Progress& progress, std::string& error);
  bool ReadIndex(std::string& error);

  zip* archive_ = nullptr;
  std::string bytes_;  // backing store of an archive opened from memory
  std::string bundleName_;
  std::vector<BundleEntry> entries_;
  std::unordered_map<std::string, size_t> byName_;
  std::unordered_map<std::string, size_t> byFoldedName_;
};

// Parses JSON with a bound on nesting (object templates and scenes are instantiated recursively).
// A discarded value when the text is not JSON or nests deeper than maxDepth.
nlohmann::ordered_json ParseBoundedJson(std::string_view text, int maxDepth = BundleArchive::kMaxJsonDepth);

// ASCII lower case, for asset-name lookups.
std::string FoldAsciiCase(std::string_view text);

}  // namespace engine
