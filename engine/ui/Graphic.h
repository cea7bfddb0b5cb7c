// Drawable UI elements: a Graphic has a colour and may be a raycast target; Image fills its
// rectangle with a colour or a texture; Text draws UTF-8 text inside its rectangle. The renderer
// draws them and the event system hit-tests them by their rectangles.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/ui/EventInterfaces.h"

namespace engine {

class Canvas;
class Camera;
class RectTransform;
class Texture2D;
class AssetBundle;

class Graphic : public Component {
  QM_COMPONENT(Graphic)

 public:
  bool needsRectTransform() const override { return true; }

  glm::vec4 color{1.0f};  // red, green, blue, alpha in 0..1
  bool raycastTarget = true;
  // Template fields and script fields, listed once for both (the colour has forms of its own in
  // templates: "#rrggbb", [r, g, b]).
  template <class V>
  static void Fields(V&& v) {
    v("raycastTarget", &Graphic::raycastTarget);
  }

  RectTransform& rectTransform() const;
  // The nearest enabled canvas on this object or above it, or null.
  Canvas* canvas() const;
  // The colour's alpha times the alphas of the canvas groups above.
  float EffectiveAlpha() const;
  // Whether a screen point hits this graphic: inside its rectangle, and every raycast filter
  // on its object and on its ancestors up to its canvas accepts the point.
  bool Raycast(const glm::vec2& screenPoint, Camera* eventCamera) const;
};

// Named parameters for the shader of an image's material (floats and 4-vectors). The renderer
// knows the shaders "circle" and "rect": a darkening mask over the image with a round hole
// ("_Center", "_Slider" as radius) or a rectangular one ("_Center", "_SliderX" and "_SliderY" as
// half extents), all in canvas-local units.
class Material {
 public:
  explicit Material(std::string shader = {}) : shader(std::move(shader)) {}
  std::string name;
  std::string shader;

  void SetFloat(const std::string& id, float value) { floats_[id] = value; }
  float GetFloat(const std::string& id) const;
  void SetVector(const std::string& id, const glm::vec4& value) { vectors_[id] = value; }
  glm::vec4 GetVector(const std::string& id) const;
  bool HasProperty(const std::string& id) const { return floats_.count(id) || vectors_.count(id); }

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, glm::vec4> vectors_;
};

class Image : public Graphic {
  QM_COMPONENT(Image)

 public:
  enum class Type { Simple = 0, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1 };

  std::shared_ptr<Texture2D> texture;  // null: the colour fills the rectangle
  std::shared_ptr<Material> material;  // null: plain drawing
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1.0f;  // for Filled: the part shown, from the left or the bottom
  bool preserveAspect = false;
  // Template fields and script fields, listed once for both (templates may name the type and the
  // fill method; the texture and the material are read by each side in its own way).
  static constexpr std::array<std::string_view, 4> kTypeNames{"Simple", "", "", "Filled"};
  static constexpr std::array<std::string_view, 2> kFillMethodNames{"Horizontal", "Vertical"};
  template <class V>
  static void Fields(V&& v) {
    v("type", &Image::type, kTypeNames);
    v("fillMethod", &Image::fillMethod, kFillMethodNames);
    v("fillAmount", &Image::fillAmount);
    v("preserveAspect", &Image::preserveAspect);
  }

  // Loads a PNG from the built-in resources ("UI/Logo" is Resources/UI/Logo.png); false (and a
  // logged error) when there is none.
  bool LoadTextureFromResources(const std::string& path);
  // The texture asset `name` of `bundle` when it holds one of that name, else the built-in
  // resource of that path; false (and a logged error) when neither is a texture.
  bool LoadTexture(const std::string& name, AssetBundle* bundle);
};

enum class TextAnchor {
  UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
  MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
  LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

class Text : public Graphic {
  QM_COMPONENT(Text)

 public:
  enum class HorizontalWrap { Wrap = 0, Overflow = 1 };
  enum class FontStyle { Normal = 0, Bold = 1 };

  Text() { color = glm::vec4(0.196f, 0.196f, 0.196f, 1.0f); }

  std::string text;  // UTF-8
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrap horizontalOverflow = HorizontalWrap::Wrap;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1.0f;
  // Template fields and script fields, listed once for both (templates may name the alignment;
  // scripts see the overflow and the style as `wrap` and `bold`).
  static constexpr std::array<std::string_view, 9> kAlignmentNames{
      "UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter", "MiddleRight",
      "LowerLeft", "LowerCenter", "LowerRight"};
  template <class V>
  static void Fields(V&& v) {
    v("text", &Text::text);
    v("fontSize", &Text::fontSize);
    v("alignment", &Text::alignment, kAlignmentNames);
    v("lineSpacing", &Text::lineSpacing);
  }
};

// An invisible graphic that takes every UI event and does nothing with it, so nothing behind it
// receives input. Created fully transparent.
class BlockInputEvents : public Graphic,
                         public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                         public IPointerUpHandler, public IPointerClickHandler,
                         public IInitializePotentialDragHandler, public IBeginDragHandler, public IDragHandler,
                         public IEndDragHandler, public IDropHandler, public IScrollHandler,
                         public IUpdateSelectedHandler, public ISelectHandler, public IDeselectHandler,
                         public IMoveHandler, public ISubmitHandler, public ICancelHandler {
  QM_COMPONENT(BlockInputEvents)

 public:
  BlockInputEvents() { color = glm::vec4(0.0f); }
  void OnPointerEnter(PointerEventData&) override {}
  void OnPointerExit(PointerEventData&) override {}
  void OnPointerDown(PointerEventData&) override {}
  void OnPointerUp(PointerEventData&) override {}
  void OnPointerClick(PointerEventData&) override {}
  void OnInitializePotentialDrag(PointerEventData&) override {}
  void OnBeginDrag(PointerEventData&) override {}
  void OnDrag(PointerEventData&) override {}
  void OnEndDrag(PointerEventData&) override {}
  void OnDrop(PointerEventData&) override {}
  void OnScroll(PointerEventData&) override {}
  void OnUpdateSelected(BaseEventData&) override {}
  void OnSelect(BaseEventData&) override {}
  void OnDeselect(BaseEventData&) override {}
  void OnMove(AxisEventData&) override {}
  void OnSubmit(BaseEventData&) override {}
  void OnCancel(BaseEventData&) override {}
};

}  // namespace engine
