// Loads a scene stored in an open bundle, by its name, over several frames: the first step reads
// and checks the document, each following step builds one root object (not yet placed), and the
// last step creates the scene and places the roots, so their components wake together in that
// frame. Progress rises to 0.9 while objects are built and is 1 once the scene is in place.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/assets/AsyncOperation.h"

namespace engine {

class Scene;
class SceneObject;
class AssetBundle;

enum class LoadSceneMode {
  Single,    // the open scenes are unloaded (objects marked to persist stay)
  Additive,  // the scene is added to the open ones
};

class SceneLoadOperation : public AsyncOperation {
 public:
  float progress() const override;
  // The loaded scene once done; null before, and when the document could not be loaded.
  Scene* scene() const { return scene_; }
  const std::string& sceneName() const { return name_; }

 private:
  friend class SceneLoader;
  SceneLoadOperation(std::weak_ptr<AssetBundle> bundle, std::string name, LoadSceneMode mode)
      : bundle_(std::move(bundle)), name_(std::move(name)), mode_(mode) {}
  bool Step() override;

  std::weak_ptr<AssetBundle> bundle_;
  std::string name_;
  LoadSceneMode mode_;
  bool parsed_ = false;
  nlohmann::ordered_json doc_;
  std::vector<std::shared_ptr<SceneObject>> roots_;
  size_t total_ = 0;
  size_t built_ = 0;
  Scene* scene_ = nullptr;
};

class SceneLoader {
 public:
  // Starts loading the scene of that name from the first open bundle that holds it. Null (error
  // logged) when no open bundle holds such a scene.
  static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode);
};

}  // namespace engine
