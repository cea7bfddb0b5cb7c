// An object template: a JSON tree of scene objects with their components and fields.
//
//   { "name": "Game", "layer": 0, "active": true,
//     "position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1],
//     "rect": { ... RectTransform fields ... },
//     "components": [ { "type": "Game", "enabled": true, "fields": { "luaScript": "game.main" } } ],
//     "children": [ { "name": "Child", ... } ] }
//
// Instantiating creates the whole tree first, sets every field (references to other objects are
// paths relative to the template's root), then places it, so Awake sees a complete object.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

class AssetBundle;
class SceneObject;

class ObjectTemplate {
 public:
  ObjectTemplate(std::string name, nlohmann::ordered_json root);

  // Objects nested in one template (the root is level 1); a deeper one is refused whole.
  static constexpr int kMaxDepth = 64;

  // Parses a template document; null (and a logged error naming `name`) when it is not one.
  static std::shared_ptr<ObjectTemplate> Parse(const std::string& name, std::string_view text);

  const std::string& name() const { return name_; }
  const nlohmann::ordered_json& root() const { return root_; }
  // The bundle the template was taken out of (null when none, or once it is gone); fields that
  // name assets (an image's texture) find them there before the built-in resources.
  std::shared_ptr<AssetBundle> bundle() const { return bundle_.lock(); }
  void SetBundle(std::weak_ptr<AssetBundle> bundle) { bundle_ = std::move(bundle); }

  // A new instance under `parent` (null: a root of the active scene). Null when the template
  // cannot be built.
  std::shared_ptr<SceneObject> Instantiate(SceneObject* parent = nullptr) const;
  // The tree built but not placed in any scene (its components wake once it is placed).
  std::shared_ptr<SceneObject> InstantiateDetached() const;

 private:
  std::string name_;
  nlohmann::ordered_json root_;
  std::weak_ptr<AssetBundle> bundle_;
};

}  // namespace engine
