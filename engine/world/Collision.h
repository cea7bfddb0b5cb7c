// What a collision handler is told about the other side of a contact.
#pragma once

#include "engine/core/Object.h"

namespace engine {

class Collider;
class Collider2D;
class SceneObject;
class Transform;

struct Collision {
  Ref<Collider> collider;      // the other collider
  Ref<SceneObject> gameObject;  // its object
  Ref<Transform> transform;
};

struct Collision2D {
  Ref<Collider2D> collider;       // the other collider
  Ref<Collider2D> otherCollider;  // this side's collider
  Ref<SceneObject> gameObject;    // the other collider's object
  Ref<Transform> transform;
};

}  // namespace engine
