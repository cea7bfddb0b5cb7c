// The world's notifications to components: visibility of a renderer, pointer events on colliders,
// trigger and collision contacts. A component receives a group by implementing its interface;
// the world delivers to every component of the object concerned that does, in component order,
// each call guarded so that one failing handler does not stop the others.
#pragma once

#include <string_view>

namespace engine {

class Component;
class SceneObject;
class Collider;
class Collider2D;
struct Collision;
struct Collision2D;

// Sent to the components of a renderer's object when the renderer becomes visible or stops
// being visible.
class IVisibilityHandler {
 public:
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}

 protected:
  ~IVisibilityHandler() = default;
};

// Pointer events on the collider under the pointer (a ray from the main camera through the
// pointer position), sent to the components of the collider's object.
class IPointerHandler {
 public:
  virtual void OnMouseEnter() {}
  virtual void OnMouseOver() {}
  virtual void OnMouseExit() {}
  virtual void OnMouseDown() {}
  virtual void OnMouseDrag() {}
  virtual void OnMouseUp() {}
  // Released over the collider it was pressed on.
  virtual void OnMouseUpAsButton() {}

 protected:
  ~IPointerHandler() = default;
};

// Another collider entering, staying in or leaving a trigger (sent to both objects; the argument
// is the other collider).
class ITriggerHandler {
 public:
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}
  virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
  virtual void OnTriggerStay2D(Collider2D& /*other*/) {}
  virtual void OnTriggerExit2D(Collider2D& /*other*/) {}

 protected:
  ~ITriggerHandler() = default;
};

// Two solid colliders touching: begins, lasts (each fixed step), ends.
class ICollisionHandler {
 public:
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnCollisionStay(const Collision& /*collision*/) {}
  virtual void OnCollisionExit(const Collision& /*collision*/) {}
  virtual void OnCollisionEnter2D(const Collision2D& /*collision*/) {}
  virtual void OnCollisionStay2D(const Collision2D& /*collision*/) {}
  virtual void OnCollisionExit2D(const Collision2D& /*collision*/) {}

 protected:
  ~ICollisionHandler() = default;
};

// Calls f(handler) on every live component of `object` that implements Handler; an exception from
// one is logged under `what` and the next component still gets the call.
template <class Handler, class F>
void SendToHandlers(SceneObject& object, std::string_view what, F&& f);

}  // namespace engine

#include "engine/core/Component.h"

namespace engine {

template <class Handler, class F>
void SendToHandlers(SceneObject& object, std::string_view what, F&& f) {
  auto comps = object.components();  // a copy: handlers may add or remove components
  for (auto& c : comps) {
    if (c->destroyed()) continue;
    if (auto* h = dynamic_cast<Handler*>(c.get())) detail::InvokeSafely(*c, what, [&] { f(*h); });
  }
}

}  // namespace engine
