// Canvases: the roots of UI drawing and hit testing.
//
// A root canvas in screen space (overlay or through a camera) covers the screen: its rectangle
// is the screen's size divided by its scale factor (from a CanvasScaler on the same object, else
// 1), and it is placed so that world x and y are screen pixels from the bottom-left corner. A
// camera canvas keeps its camera and plane distance for scripts and for the depth of the world
// plane; no perspective applies. A nested canvas with overrideSorting draws and is hit tested as a
// group of its own, at its own sorting layer and order; one without it belongs to its parent's
// group.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class Camera;
class Graphic;
class Player;
class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
  QM_COMPONENT(Canvas)

 public:
  bool needsRectTransform() const override { return true; }

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;
  float planeDistance = 100.0f;
  bool pixelPerfect = false;
  bool overrideSorting = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
  // Template fields and script fields, listed once for both (templates may name the render mode; the
  // world camera is a path there and an object for scripts).
  static constexpr std::array<std::string_view, 3> kRenderModeNames{"ScreenSpaceOverlay", "ScreenSpaceCamera",
                                                                    "WorldSpace"};
  template <class V>
  static void Fields(V&& v) {
    v("renderMode", &Canvas::renderMode, kRenderModeNames);
    v("planeDistance", &Canvas::planeDistance);
    v("pixelPerfect", &Canvas::pixelPerfect);
    v("overrideSorting", &Canvas::overrideSorting);
    v("sortingLayerName", &Canvas::sortingLayerName);
    v("sortingOrder", &Canvas::sortingOrder);
  }

  int sortingLayerID() const;
  // True without an enabled canvas above it.
  bool isRootCanvas() const;
  Canvas* rootCanvas();
  // The canvas that decides where this one draws: itself when root or overriding the sorting,
  // else its parent canvas's group canvas.
  Canvas* sortingGroup();
  // The parent's enabled canvas, or null.
  Canvas* parentCanvas() const;
  // Sorting layer rank and order of the group this canvas draws in.
  int groupSortingLayerValue();
  int groupSortingOrder();
  // Canvas units per screen pixel: from the root canvas's scaler (1 without one).
  float scaleFactor();

  // Sizes and places a root screen-space canvas on the player's screen (nothing for others).
  void UpdateLayout();
  // Lays out every active root canvas of the running player.
  static void ForceUpdateCanvases();
  static void ForceUpdateCanvases(Player& player);

  // The active, enabled canvases of a player that form sorting groups (root canvases and those
  // overriding the sorting), in the order they draw: sorting layer, then sorting order, then
  // hierarchy order. Later ones draw over earlier ones and are hit first.
  static std::vector<Canvas*> SortedGroups(Player& player);

  // The graphics this group draws, in drawing order: active and enabled ones of this canvas's
  // object and descendants, not those of nested groups. With each: the alpha of the canvas
  // groups above it, whether hits may stop at it (canvas groups allow it and a GraphicRaycaster
  // sits on this group's canvas or on the graphic's own canvas).
  struct GroupGraphic {
    Graphic* graphic;
    float groupAlpha;
    bool raycastable;
  };
  std::vector<GroupGraphic> GroupGraphics();

 protected:
  void OnEnable() override;
};

// Scales a root canvas to the screen.
class CanvasScaler : public Component {
  QM_COMPONENT(CanvasScaler)

 public:
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
  enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1.0f;  // constant pixel size
  glm::vec2 referenceResolution{800.0f, 600.0f};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  // 0 follows the width, 1 the height; blended in logarithmic space in between.
  float matchWidthOrHeight = 0.0f;
  float referencePixelsPerUnit = 100.0f;
  // Template fields and script fields, listed once for both (templates may name the modes).
  static constexpr std::array<std::string_view, 3> kScaleModeNames{"ConstantPixelSize", "ScaleWithScreenSize",
                                                                   "ConstantPhysicalSize"};
  static constexpr std::array<std::string_view, 3> kScreenMatchModeNames{"MatchWidthOrHeight", "Expand", "Shrink"};
  template <class V>
  static void Fields(V&& v) {
    v("uiScaleMode", &CanvasScaler::uiScaleMode, kScaleModeNames);
    v("scaleFactor", &CanvasScaler::scaleFactor);
    v("referenceResolution", &CanvasScaler::referenceResolution);
    v("screenMatchMode", &CanvasScaler::screenMatchMode, kScreenMatchModeNames);
    v("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    v("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
  }

  // The canvas scale for a screen of this size in pixels.
  float ComputeScaleFactor(glm::vec2 screenSize) const;

 protected:
  // Lays its canvas out again at once (later changes of the fields apply from the next frame).
  void OnEnable() override;
  void OnDisable() override;
};

// Makes the graphics of its canvas hit-testable by the event system.
class GraphicRaycaster : public Component {
  QM_COMPONENT(GraphicRaycaster)

 public:
  bool ignoreReversedGraphics = true;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);
  }
};

// Alpha and input for a subtree: the alphas of all groups above a graphic multiply into its
// colour; a group that does not block raycasts (or is not interactable) lets hits pass through
// its graphics.
class CanvasGroup : public Component {
  QM_COMPONENT(CanvasGroup)

 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("alpha", &CanvasGroup::alpha);
    v("interactable", &CanvasGroup::interactable);
    v("blocksRaycasts", &CanvasGroup::blocksRaycasts);
    v("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
  }
};

}  // namespace engine
