/*
 * Links each area node to the indicators on its direct children and searches that tree
 * recursively; a node below an object without an indicator is not reached from above.
 */
#include "scene/AreaIndicator.h"

#include "engine/core/SceneObject.h"

void AreaIndicator::Awake() {
  selfTransform = engine::Ref<engine::Transform>(&transform());
  childArea.clear();
  for (const auto& child : gameObject().children())
    if (auto* indicator = child->GetComponent<AreaIndicator>()) childArea.emplace_back(indicator);
}

AreaIndicator* AreaIndicator::GetArea(int32_t wanted, AreaType areaTp) {
  // Both must match: a search for Build 3 passes over Area 3.
  if (id == wanted && areaType == areaTp) return this;
  for (const auto& child : childArea)
    if (AreaIndicator* c = child.get())
      if (AreaIndicator* found = c->GetArea(wanted, areaTp)) return found;
  return nullptr;
}
