/*
 * World-space values are computed from the local fields on demand, by recursing through the
 * parents up to the root. Nothing is cached, so a change to an ancestor shows in the next read,
 * and a read costs more the deeper the object sits. The world setters go the other way: they store
 * a local value worked out against the parent's pose at the time of the call.
 */
#include "engine/core/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/SceneObject.h"

namespace engine {

Transform* Transform::parent() const {
  SceneObject* p = gameObject().parent();
  return p ? &p->transform() : nullptr;
}

size_t Transform::childCount() const { return gameObject().children().size(); }

Transform* Transform::GetChild(size_t index) const {
  const auto& children = gameObject().children();
  return index < children.size() ? &children[index]->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  gameObject().SetParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}

glm::mat4 Transform::localToWorldMatrix() const {
  // Applied right to left: scale, rotate, translate. With scale 2, no rotation and position
  // (5,0,0), the local point (1,0,0) lands at (7,0,0).
  glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                    glm::scale(glm::mat4(1.0f), localScale);
  const Transform* p = parent();
  return p ? p->localToWorldMatrix() * local : local;
}

glm::vec3 Transform::position() const { return glm::vec3(localToWorldMatrix()[3]); }

void Transform::setPosition(const glm::vec3& world) {
  const Transform* p = parent();
  // Under a parent at (10,0,0) with scale 2, world (14,0,0) is stored as (2,0,0).
  localPosition = p ? p->InverseTransformPoint(world) : world;
}

glm::quat Transform::rotation() const {
  const Transform* p = parent();
  return p ? p->rotation() * localRotation : localRotation;
}

void Transform::setRotation(const glm::quat& world) {
  const Transform* p = parent();
  // The inverse goes on the left to cancel the parent factor that rotation() puts there.
  localRotation = p ? glm::inverse(p->rotation()) * world : world;
}

glm::vec3 Transform::lossyScale() const {
  const Transform* p = parent();
  return p ? p->lossyScale() * localScale : localScale;
}

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(glm::inverse(localToWorldMatrix()) * glm::vec4(world, 1.0f));
}

glm::vec3 Transform::eulerAngles() const { return glm::degrees(glm::eulerAngles(rotation())); }

void Transform::setEulerAngles(const glm::vec3& degrees) { setRotation(glm::quat(glm::radians(degrees))); }

}  // namespace engine
