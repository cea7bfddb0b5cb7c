// Finding scene objects by name across the player's loaded scenes (the way scripts and
// components look up well-known objects such as the UI canvas).
#pragma once

#include <string_view>

namespace engine {

class Player;
class SceneObject;

// The first active object with this name, depth first through every loaded scene in load order;
// a path with '/' ("UI Root/Canvas") starts at an active root of that first name. Null when none.
SceneObject* FindSceneObject(Player& player, std::string_view nameOrPath);

}  // namespace engine
