// The dependency oracle of a platform's bundles: the asset "AssetBundleManifest" of the manifest
// bundle, a JSON document listing every bundle with its direct and its full dependency lists.
//
//   { "bundles": [ { "name": "ui/uiprefab/updatepanel.ab",
//                    "direct": ["ui/uiatlas.ab"], "dependencies": ["ui/uiatlas.ab", "ui/fonts.ab"] } ] }
//
// The content build computes "dependencies" (every bundle reachable through direct ones, nearest
// first, each once, never the bundle itself); the reader takes both lists as they are.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetBundleManifest {
 public:
  static constexpr const char* kAssetName = "AssetBundleManifest";

  // Null (reason in `error`) when the text is not such a document.
  static std::shared_ptr<AssetBundleManifest> Decode(std::string_view json, std::string& error);

  // Every bundle the manifest lists, in its order.
  const std::vector<std::string>& GetAllAssetBundles() const { return order_; }
  // The full dependency list of a bundle; empty for a bundle the manifest does not list.
  std::vector<std::string> GetAllDependencies(const std::string& bundleName) const;
  std::vector<std::string> GetDirectDependencies(const std::string& bundleName) const;

 private:
  struct Entry {
    std::vector<std::string> direct;
    std::vector<std::string> all;
  };
  std::vector<std::string> order_;
  std::map<std::string, Entry, std::less<>> bundles_;
};

}  // namespace engine
