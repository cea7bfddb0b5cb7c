// Keeps a background image at the portrait aspect ratio the UI is designed for (1080 x 1920):
// every frame its height becomes the screen's height and its width that height / 1.7777778.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {
class Canvas;
class RectTransform;
class Transform;
}  // namespace engine

class BackgroundAdaptation : public engine::Component {
  QM_COMPONENT(BackgroundAdaptation)

 public:
  static constexpr int DevelopHeight = 1920;
  static constexpr int DevelopWidth = 1080;

  engine::Ref<engine::RectTransform> background;
  engine::Ref<engine::Canvas> canvas;
  float aspectRatio = 1.7777778f;
  glm::vec2 canvasSize{0.0f};

  // Walks up from `obj` until the parent carries a canvas, and keeps that canvas.
  void GetCanvas(engine::Transform* obj);

 protected:
  void Update() override;
};
