/*
 * Keeps a scene's list of root objects; adding one detaches it from its old place, attaches its
 * subtree to this scene and then refreshes its active state.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/SceneObject.h"

namespace engine {

void Scene::AddRoot(const std::shared_ptr<SceneObject>& object) {
  if (!object) return;
  // The argument may refer to the very list entry that detaching erases, so a copy keeps the
  // object alive.
  auto keep = object;
  keep->DetachFromParent();
  roots_.push_back(keep);
  keep->parent_ = nullptr;
  keep->AttachTo(this);
  keep->RefreshActive();
}

SceneObject* Scene::FindRoot(const std::string& name) const {
  for (const auto& r : roots_)
    if (!r->destroyed() && r->name() == name) return r.get();
  return nullptr;
}

void Scene::RemoveRoot(const SceneObject* object) {
  roots_.erase(std::remove_if(roots_.begin(), roots_.end(),
                              [&](const std::shared_ptr<SceneObject>& r) { return r.get() == object; }),
               roots_.end());
}

}  // namespace engine
