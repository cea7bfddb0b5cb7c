// Registers the UI components (and RectTransform) in a type registry, with the fields that
// templates and scene files set:
//   RectTransform: anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, offsetMin, offsetMax
//                  ([x, y] each)
//   Canvas: renderMode (0-2 or "ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"),
//           worldCamera (path), planeDistance, pixelPerfect, overrideSorting, sortingLayerName,
//           sortingOrder
//   CanvasScaler: uiScaleMode (or "ConstantPixelSize", "ScaleWithScreenSize"), scaleFactor,
//           referenceResolution, screenMatchMode, matchWidthOrHeight
//   GraphicRaycaster: ignoreReversedGraphics; CanvasGroup: alpha, interactable, blocksRaycasts,
//           ignoreParentGroups
//   Graphic kinds (Image, Text, BlockInputEvents): color ([r, g, b, a] in 0..1 or "#rrggbb" /
//           "#rrggbbaa"), raycastTarget
//   Image: texture (a built-in resource path), type ("Simple", "Filled"), fillMethod, fillAmount,
//           preserveAspect, material ({ "shader": "circle", "floats": {...}, "vectors": {...} })
//   Text: text, fontSize, alignment (0-8 or "UpperLeft" ... "LowerRight"), horizontalOverflow,
//           fontStyle, lineSpacing
//   Selectable, Button: interactable, targetGraphic (path)
//   Slider: the Selectable fields, direction, minValue, maxValue, wholeNumbers, value, fillRect
//           and handleRect (paths)
//   EventSystem: sendNavigationEvents, pixelDragThreshold
#pragma once

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

namespace engine {

class TypeRegistry;

void RegisterUITypes(TypeRegistry& registry);
// A colour from [r, g, b], [r, g, b, a] (0..1) or "#rrggbb" / "#rrggbbaa"; throws on anything else.
glm::vec4 ColorFromJson(const nlohmann::ordered_json& value);

}  // namespace engine
