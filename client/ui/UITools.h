// Scene-object tools shared by the UI manager, the start-up object and scripts.
#pragma once

#include <memory>

#include "engine/core/SceneObject.h"

namespace engine {
class ObjectTemplate;
}

class UITools {
 public:
  // The object's component of type T, added when it has none.
  template <class T>
  static T* AddMissingComponent(engine::SceneObject& go) {
    if (T* existing = go.GetComponent<T>()) return existing;
    return go.AddComponent<T>();
  }

  // A new empty object; under `parent` (placed at its origin, on its layer) when given.
  static engine::SceneObject* AddChild(engine::SceneObject* parent);
  // An instance of `tpl`; under `parent` when both exist, at its origin. With `sameLayer` the
  // instance's root (only) takes the parent's layer. Null when instantiation fails.
  static engine::SceneObject* AddChild(engine::SceneObject* parent, const engine::ObjectTemplate* tpl,
                                       bool sameLayer);

 private:
  static void Attach(engine::SceneObject& child, engine::SceneObject& parent);
};
