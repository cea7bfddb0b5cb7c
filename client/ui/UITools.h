// Scene-object tools shared by the UI manager, the start-up object and scripts: get-or-add a
// component, create children, search and describe the hierarchy, destroy objects, set layers,
// the default canvas set-up, fitting a box collider to a UI rectangle, and a delayed callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Coroutine.h"
#include "engine/core/SceneObject.h"

namespace engine {
class ObjectTemplate;
class Transform;
class Camera;
class BoxCollider;
class Button;
class AnimationPlayer;
class AnimationState;
}  // namespace engine

enum class EffectPlayPosition : int32_t { Front = 0, Middle = 1, Back = 2 };

class UITools {
 public:
  // The object's component of type T, added when it has none.
  template <class T>
  static T* AddMissingComponent(engine::SceneObject& go) {
    if (T* existing = go.GetComponent<T>()) return existing;
    return go.AddComponent<T>();
  }
  // The same by registered type name; null when the name is unknown.
  static engine::Component* AddMissingComponent(engine::SceneObject& go, std::string_view typeName);

  // The first state of the object's animation player named `aniName` (states in order), or null.
  static engine::AnimationState* GetAnimationState(const engine::SceneObject* go, std::string_view aniName);
  static engine::AnimationState* GetAnimationState(const engine::AnimationPlayer* anim, std::string_view aniName);

  // Depth-first in pre-order: `parent` itself first, then each child subtree in child order.
  static engine::Transform* Find(engine::Transform* parent, std::string_view name);
  // The names from the hierarchy root down to `go`, joined by "/"; "go is null." and "" for none.
  static std::string GetPath(const engine::SceneObject* go);

  // The default canvas set-up: on the "UI" layer, a canvas drawn through `canvasCamera` at plane
  // distance 100, pixel perfect, scaled with the screen size from the UI manager's reference
  // resolution and match, and hit-testable. A missing argument logs a warning and does nothing.
  static void InitDefaultParamForCanvas(engine::SceneObject* canvasGo, engine::Camera* canvasCamera);
  // Fits a box collider to its object's UI rectangle (centred on the rectangle, depth 1) and makes
  // it a trigger. Nothing without a collider, object or rectangle.
  static void AdjustBoxColliderSize(engine::BoxCollider* boxcld);

  // Argument checks only (the listeners and effects themselves are the scripts' business).
  static void AddBtnListener(engine::Button* btn, const std::function<void()>& cb, int clickThrshld);
  static void PlayEffect(engine::SceneObject* go, EffectPlayPosition pos, const std::string& effectName);

  // When run: waits `delay` seconds of scaled game time, then calls `callback` once. Start it as
  // a coroutine of the component that asks (it stops with that component).
  static engine::Coroutine DelayCallback(float delay, std::function<void()> callback);

  // A new empty object; under `parent` (placed at its origin, on its layer) when given.
  static engine::SceneObject* AddChild(engine::SceneObject* parent);
  // An instance of `tpl`; under `parent` when both exist, at its origin. With `sameLayer` the
  // instance's root (only) takes the parent's layer. Null when instantiation fails.
  static engine::SceneObject* AddChild(engine::SceneObject* parent, const engine::ObjectTemplate* tpl,
                                       bool sameLayer);

  // Destroys an engine object; a scene object (or its transform) leaves its parent at once, so
  // child counts and lookups no longer see it in the same frame. Nothing for a missing or
  // already destroyed object.
  static void Destroy(engine::Object* obj);
  // Detaches and destroys every child of `t`.
  static void DestroyChildren(engine::Transform* t);
  // Whether `child` is `parent` or lies below it; false when either is missing.
  static bool IsChild(const engine::Transform* parent, const engine::Transform* child);
  // Sets the layer of `go` and of all its descendants.
  static void SetLayer(engine::SceneObject* go, int layer);

 private:
  static void Attach(engine::SceneObject& child, engine::SceneObject& parent);
};
