// What the tutorial's hole components share: canvas-local positions of world points, the centre
// of an element's rectangle, and the mask image's material.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <memory>
#include <string>

namespace engine {
class Canvas;
class Image;
class Material;
class Player;
class SceneObject;
}  // namespace engine

namespace guidance {

// A world position as a canvas-local position: its x and y taken as a screen point and turned
// into the canvas rectangle's local coordinates, through the camera on the canvas's own object
// (none for a screen-overlay canvas).
glm::vec2 WorldToCanvasPos(engine::Canvas& canvas, const glm::vec3& world);

// The canvas-local centre of a rectangle given by its world corners (bottom-left, top-left,
// top-right, bottom-right).
glm::vec2 HoleCentre(engine::Canvas& canvas, const std::array<glm::vec3, 4>& corners);

// The canvas of the scene object at `nameOrPath`; throws (naming `who` and the object) when the
// scene has none, since the hole cannot be placed without it.
engine::Canvas& FindCanvas(engine::Player& player, const std::string& nameOrPath, const char* who);

// The material of the image on `object`; an image without one gets a material of `shader`, so
// the parameters written to it are the ones the mask draws with. Throws without an image.
std::shared_ptr<engine::Material> MaskMaterial(engine::SceneObject& object, const std::string& shader, const char* who);

}  // namespace guidance
