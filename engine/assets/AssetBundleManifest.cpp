/*
 * Reads a manifest of bundles and the bundles they depend on. Decode rejects the whole document at
 * its first faulty entry and otherwise fills two members together: order_ keeps the names in
 * document order, bundles_ finds an entry by name. The dependency getters answer from bundles_.
 */
#include "engine/assets/AssetBundleManifest.h"

#include "engine/assets/BundleArchive.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

// A missing list is accepted and reads as empty; one that is not an array of strings fails.
bool ReadNames(const Json& owner, const char* key, std::vector<std::string>& out) {
  out.clear();
  auto it = owner.find(key);
  if (it == owner.end()) return true;
  if (!it->is_array()) return false;
  for (const Json& n : *it) {
    if (!n.is_string()) return false;
    out.push_back(n.get<std::string>());
  }
  return true;
}

}  // namespace

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Decode(std::string_view json, std::string& error) {
  const Json doc = ParseBoundedJson(json, 8);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array()) {
    error = "the manifest does not list its bundles";
    return nullptr;
  }
  auto m = std::make_shared<AssetBundleManifest>();
  for (const Json& b : doc["bundles"]) {
    if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) {
      error = "a manifest entry has no name";
      return nullptr;
    }
    const std::string name = b["name"].get<std::string>();
    Entry e;
    // Both lists are taken as written: the full one is not worked out from the direct ones.
    if (!ReadNames(b, "direct", e.direct) || !ReadNames(b, "dependencies", e.all)) {
      error = "the dependencies of " + name + " are not a list of names";
      return nullptr;
    }
    // Checked first because emplace would silently ignore a second entry of the same name, while
    // order_ would list it twice.
    if (m->bundles_.count(name)) {
      error = "the manifest lists " + name + " twice";
      return nullptr;
    }
    m->order_.push_back(name);
    m->bundles_.emplace(name, std::move(e));
  }
  return m;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundleName) const {
  auto it = bundles_.find(bundleName);
  // An unknown bundle and one without dependencies give the same empty list.
  return it == bundles_.end() ? std::vector<std::string>{} : it->second.all;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundleName) const {
  auto it = bundles_.find(bundleName);
  return it == bundles_.end() ? std::vector<std::string>{} : it->second.direct;
}

}  // namespace engine
