// A camera: where the world is seen from, and the ray through a screen point that pointer events
// use. It looks along its transform's forward axis (+Z), with +Y up and +X to the right; screen
// points are in pixels from the bottom-left corner of the camera's pixel area.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/world/Ray.h"

namespace engine {

class Camera : public Component {
  QM_COMPONENT(Camera)

 public:
  float fieldOfView = 60.0f;  // vertical, in degrees (perspective)
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view's height in world units (orthographic)
  int pixelWidth = 1280;
  int pixelHeight = 720;
  // Template fields and script fields, listed once for both (the type registry and the binding).
  template <class V>
  static void Fields(V&& v) {
    v("fieldOfView", &Camera::fieldOfView);
    v("nearClipPlane", &Camera::nearClipPlane);
    v("farClipPlane", &Camera::farClipPlane);
    v("orthographic", &Camera::orthographic);
    v("orthographicSize", &Camera::orthographicSize);
    v("pixelWidth", &Camera::pixelWidth);
    v("pixelHeight", &Camera::pixelHeight);
  }
  // What the camera draws and clears: a mask of layers (all by default), the clear mode, and its
  // drawing rank among cameras (higher draws later, over lower ones).
  enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
  int cullingMask = -1;
  ClearFlags clearFlags = ClearFlags::Skybox;
  float depth = 0.0f;

  // The first enabled camera tagged "MainCamera" (the oldest one), or null.
  static Camera* main();

  float aspect() const;
  // The ray from the near plane through the screen point, into the scene.
  Ray ScreenPointToRay(const glm::vec2& screenPoint) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
