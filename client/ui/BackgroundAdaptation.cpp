/*
 * Each frame looks up the object's own rectangle and the nearest canvas above it afresh, then
 * sizes the rectangle from the screen's height alone; the canvas size is only recorded.
 */
#include "ui/BackgroundAdaptation.h"

#include "engine/core/Screen.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"

// A canvas on `obj` itself is not considered; a null `obj`, or no canvas above it, clears the
// reference.
void BackgroundAdaptation::GetCanvas(engine::Transform* obj) {
  for (engine::Transform* t = obj; t; t = t->parent()) {
    engine::Transform* parent = t->parent();
    if (!parent) break;
    if (auto* c = parent->gameObject().GetComponent<engine::Canvas>()) {
      canvas = engine::Ref<engine::Canvas>(c);
      return;
    }
  }
  canvas.reset();
}

void BackgroundAdaptation::Update() {
  background = engine::Ref<engine::RectTransform>(GetComponent<engine::RectTransform>());
  GetCanvas(&transform());
  if (engine::Canvas* c = canvas.get()) {
    if (auto* rt = c->gameObject().GetComponent<engine::RectTransform>()) canvasSize = rt->rect().size();
  }
  engine::RectTransform* bg = background.get();
  if (!bg) return;
  const float h = static_cast<float>(engine::Screen::height());
  // A screen 1920 high gives a width of about 1080.
  bg->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, h / aspectRatio);
  bg->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, h);
}
