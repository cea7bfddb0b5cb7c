// Scene files: JSON documents listing the root objects of a scene as object templates.
//
//   { "name": "Start", "objects": [ { "name": "Main", "components": [ { "type": "Main" } ] } ] }
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Player;
class Scene;
class SceneObject;

class SceneFile {
 public:
  // Creates a scene from the document and makes it the active one; null (error logged) when the
  // text is not a scene file. With `additive` false, every other scene is unloaded first
  // (objects marked to persist stay).
  static Scene* Load(Player& player, const std::string& name, std::string_view text, bool additive);

  // The last step of a load spread over frames (the scene loader): creates the scene `name` from
  // root objects built beforehand (detached), makes it the active one and places the roots in
  // order, so their components wake now. With `additive` false, every other scene is unloaded
  // first (objects marked to persist stay).
  static Scene* Create(Player& player, const std::string& name, const std::vector<std::shared_ptr<SceneObject>>& roots,
                       bool additive);
};

}  // namespace engine
