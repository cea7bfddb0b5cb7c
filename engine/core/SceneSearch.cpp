/*
 * Looks up active objects by name or path across a player's scenes: a plain name is searched
 * through whole subtrees, while a path fixes the root and leaves the rest to SceneObject::Find.
 */
#include "engine/core/SceneSearch.h"

#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

namespace engine {
namespace {

SceneObject* FindActive(const SceneObject& node, std::string_view name) {
  // An inactive object has no active descendants, so its whole subtree can be skipped.
  if (node.destroyed() || !node.activeInHierarchy()) return nullptr;
  if (node.name() == name) return const_cast<SceneObject*>(&node);
  for (const auto& child : node.children())
    if (SceneObject* hit = FindActive(*child, name)) return hit;
  return nullptr;
}

}  // namespace

SceneObject* FindSceneObject(Player& player, std::string_view nameOrPath) {
  if (nameOrPath.empty()) return nullptr;
  const size_t slash = nameOrPath.find('/');
  for (Scene* scene : player.scenes()) {
    for (const auto& root : scene->rootObjects()) {
      if (!root) continue;
      if (slash == std::string_view::npos) {
        if (SceneObject* hit = FindActive(*root, nameOrPath)) return hit;
      } else if (!root->destroyed() && root->activeInHierarchy() && root->name() == nameOrPath.substr(0, slash)) {
        SceneObject* hit = root->Find(nameOrPath.substr(slash + 1));
        // Find skips destroyed children but not inactive ones, hence this check. On a miss the
        // search goes on with later roots of the same name.
        if (hit && !hit->destroyed() && hit->activeInHierarchy()) return hit;
      }
    }
  }
  return nullptr;
}

}  // namespace engine
