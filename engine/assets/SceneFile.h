// Scene files: JSON documents listing the root objects of a scene as object templates.
//
//   { "name": "Start", "objects": [ { "name": "Main", "components": [ { "type": "Main" } ] } ] }
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Player;
class Scene;

class SceneFile {
 public:
  // Creates a scene from the document and makes it the active one; null (error logged) when the
  // text is not a scene file. With `additive` false, every other scene is unloaded first
  // (objects marked to persist stay).
  static Scene* Load(Player& player, const std::string& name, std::string_view text, bool additive);
};

}  // namespace engine
