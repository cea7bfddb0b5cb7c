/*
 * Keeps track of enabled cameras and turns screen points into world rays. OnEnable and OnDisable
 * maintain a list held in the current player's state, and main searches it in that order, so the
 * camera enabled first wins among several with the main tag.
 */
#include "engine/world/Camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {

struct Cameras {
  std::vector<Ref<Camera>> enabled;  // in the order they were enabled
};

Cameras& Registry() { return Player::Current().state().Get<Cameras>(); }

}  // namespace

Camera* Camera::main() {
  for (const auto& ref : Registry().enabled) {
    Camera* c = ref.get();
    if (c && c->isActiveAndEnabled() && c->gameObject().tag() == "MainCamera") return c;
  }
  return nullptr;
}

void Camera::OnEnable() { Registry().enabled.emplace_back(this); }

void Camera::OnDisable() {
  auto& list = Registry().enabled;
  // Also drops references whose camera no longer exists, so the list does not collect dead
  // entries.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const Ref<Camera>& r) { return r.get() == this || !r.get(); }),
             list.end());
}

float Camera::aspect() const {
  return pixelHeight > 0 ? static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight) : 1.0f;
}

Ray Camera::ScreenPointToRay(const glm::vec2& screenPoint) const {
  const Transform& t = transform();
  const glm::quat rot = t.rotation();
  const glm::vec3 forward = rot * glm::vec3(0, 0, 1);
  const glm::vec3 up = rot * glm::vec3(0, 1, 0);
  const glm::vec3 right = rot * glm::vec3(1, 0, 0);
  const float w = pixelWidth > 0 ? static_cast<float>(pixelWidth) : 1.0f;
  const float h = pixelHeight > 0 ? static_cast<float>(pixelHeight) : 1.0f;
  // Maps pixels to -1..1 across the view: x = 600 at a width of 800 gives 0.5.
  const float nx = 2.0f * screenPoint.x / w - 1.0f;
  const float ny = 2.0f * screenPoint.y / h - 1.0f;
  Ray ray;
  if (orthographic) {
    ray.direction = forward;
    // Orthographic rays are parallel, so the screen point shifts the origin instead.
    // orthographicSize is half the view height.
    ray.origin = t.position() + right * (nx * orthographicSize * aspect()) + up * (ny * orthographicSize) +
                 forward * nearClipPlane;
  } else {
    // fieldOfView is the full vertical angle in degrees; half its tangent angle gives the half
    // height at distance 1.
    const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    const glm::vec3 d = forward + right * (nx * tanHalf * aspect()) + up * (ny * tanHalf);
    ray.direction = glm::normalize(d);
    // Uses d before normalizing: its forward part is exactly 1, so scaling by nearClipPlane
    // reaches the plane off-centre too.
    ray.origin = t.position() + d * nearClipPlane;  // on the near plane
  }
  return ray;
}

}  // namespace engine
