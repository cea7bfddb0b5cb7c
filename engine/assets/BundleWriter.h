// Writes the bundle container read by BundleArchive: a zip archive with the index entry and one
// entry per asset. Used by the content build and by tests that need real bundle files. The
// output depends only on what was added (fixed entry times), so rebuilt content keeps its MD5.
#pragma once

#include <string>
#include <vector>

#include "engine/assets/Asset.h"

namespace engine {

class BundleWriter {
 public:
  explicit BundleWriter(std::string bundleName) : bundleName_(std::move(bundleName)) {}

  // Adds an asset stored under "assets/" + entryName (the asset name when empty). False (reason
  // in `error`) when the name or the entry is already taken or empty.
  bool Add(const std::string& assetName, AssetKind kind, std::string bytes, std::string& error,
           std::string entryName = {});

  // The archive's bytes; false (reason in `error`) when the archive library fails.
  bool Build(std::string& out, std::string& error) const;

 private:
  struct Item {
    std::string name;
    AssetKind kind;
    std::string entry;
    std::string bytes;
  };
  std::string bundleName_;
  std::vector<Item> items_;
};

}  // namespace engine
