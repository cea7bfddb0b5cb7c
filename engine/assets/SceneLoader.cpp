/*
 * Finds the first open bundle that lists a scene and loads that scene in small steps.
 * LoadSceneAsync only schedules the operation; the work happens in Step, which returns false while
 * more remains and true when it is over, on failure as well as success. A document with 3 objects
 * takes 5 calls: one to parse, three to build, one to create the scene. After a failure scene_ is
 * still null.
 */
#include "engine/assets/SceneLoader.h"

#include <algorithm>

#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/SceneFile.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace engine {

std::shared_ptr<SceneLoadOperation> SceneLoader::LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode) {
  for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
    const auto scenes = bundle->GetAllScenePaths();
    if (std::find(scenes.begin(), scenes.end(), sceneName) == scenes.end()) continue;
    // The constructor is private and open to SceneLoader as a friend, so std::make_shared cannot
    // be used here.
    std::shared_ptr<SceneLoadOperation> op(new SceneLoadOperation(bundle, sceneName, mode));
    AsyncOperation::Schedule(op);
    return op;
  }
  Log::Error("Scene {0} cannot be loaded: no open bundle holds it.", sceneName);
  return nullptr;
}

float SceneLoadOperation::progress() const {
  if (isDone()) return 1.0f;
  if (!parsed_) return 0.0f;
  // An empty object list is valid and would otherwise divide by zero.
  if (total_ == 0) return 0.9f;
  // With 2 of 4 objects built this gives 0.9 * 2 / 4 = 0.45.
  return 0.9f * static_cast<float>(built_) / static_cast<float>(total_);
}

bool SceneLoadOperation::Step() {
  if (!parsed_) {
    // The operation holds the bundle weakly, so it can be closed between scheduling and this step;
    // that ends the load with an error.
    auto bundle = bundle_.lock();
    std::string text, error;
    if (!bundle || !bundle->ReadScene(name_, text, error)) {
      Log::Error("Scene {0} cannot be loaded: {1}", name_, bundle ? error : std::string("its bundle was closed"));
      return true;
    }
    doc_ = ParseBoundedJson(text, BundleArchive::kMaxJsonDepth);
    if (doc_.is_discarded() || !doc_.is_object() || !doc_.contains("objects") || !doc_["objects"].is_array()) {
      Log::Error("Scene {0} is not a scene file.", name_);
      return true;
    }
    parsed_ = true;
    total_ = doc_["objects"].size();
    return false;
  }
  if (built_ < total_) {
    // built_ advances before the object is built, so a node that fails is counted and not tried
    // again.
    const auto& node = doc_["objects"][built_++];
    // The is_object checks come first because value() throws on JSON that is not an object.
    ObjectTemplate tpl(node.is_object() ? node.value("name", std::string("Object")) : std::string("Object"), node);
    auto root = node.is_object() ? tpl.InstantiateDetached() : nullptr;
    if (root)
      roots_.push_back(std::move(root));
    else
      Log::Error("Scene {0}: an object could not be created.", name_);
    return false;
  }
  std::string sceneName = name_;
  // A text name in the document wins over the name the scene was requested by.
  if (auto n = doc_.find("name"); n != doc_.end() && n->is_string()) sceneName = n->get<std::string>();
  // In Single mode the old scenes are unloaded only here, so they stay open while the objects are
  // built and when the document is refused.
  scene_ = SceneFile::Create(Player::Current(), sceneName, roots_, mode_ == LoadSceneMode::Additive);
  // Callers may keep the operation for its result, so it lets go of the roots and the document
  // now.
  roots_.clear();
  doc_ = nullptr;
  return true;
}

}  // namespace engine
