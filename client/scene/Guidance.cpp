/*
 * Turns world positions into the canvas-local values that the hole components write to their
 * masks, and looks up the objects they depend on. The two lookups throw instead of returning null,
 * so callers can use the results unchecked. HoleCentre ends in WorldToCanvasPos, which keeps
 * centres and radii in one coordinate space.
 */
#include "scene/Guidance.h"

#include <stdexcept>

#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/core/SceneSearch.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/world/Camera.h"

namespace guidance {

glm::vec2 WorldToCanvasPos(engine::Canvas& canvas, const glm::vec3& world) {
  engine::Camera* camera = canvas.gameObject().GetComponent<engine::Camera>();
  glm::vec2 local{0.0f};
  engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(canvas.gameObject().EnsureRectTransform(),
                                                                   glm::vec2(world.x, world.y), camera, local);
  return local;
}

glm::vec2 HoleCentre(engine::Canvas& canvas, const std::array<glm::vec3, 4>& corners) {
  // Halfway along the bottom edge and halfway up the left one, which assumes an upright rectangle:
  // corners (100, 50), (100, 150) and (300, 50) give (200, 100).
  const glm::vec3 centre(corners[0].x + (corners[3].x - corners[0].x) * 0.5f,
                         corners[0].y + (corners[1].y - corners[0].y) * 0.5f, 0.0f);
  return WorldToCanvasPos(canvas, centre);
}

engine::Canvas& FindCanvas(engine::Player& player, const std::string& nameOrPath, const char* who) {
  engine::SceneObject* object = engine::FindSceneObject(player, nameOrPath);
  engine::Canvas* canvas = object ? object->GetComponent<engine::Canvas>() : nullptr;
  // A missing object and an object without a canvas end in the same error.
  if (!canvas) throw std::runtime_error(std::string(who) + ": there is no canvas \"" + nameOrPath + "\" in the scene");
  return *canvas;
}

std::shared_ptr<engine::Material> MaskMaterial(engine::SceneObject& object, const std::string& shader, const char* who) {
  auto* image = object.GetComponent<engine::Image>();
  if (!image) throw std::runtime_error(std::string(who) + ": " + object.name() + " has no image to mask with");
  // The shader name counts only here; a material already set is kept as it is.
  if (!image->material) image->material = std::make_shared<engine::Material>(shader);
  return image->material;
}

}  // namespace guidance
