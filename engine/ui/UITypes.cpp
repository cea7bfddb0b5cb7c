/*
 * Turns JSON from templates and scene files into component state by filling a type registry with a
 * setter for each field name. Plain members come from each component's own Fields list, while the
 * lambdas here handle values that need converting: vectors, colours, enum names, textures,
 * materials and object paths. Paths go through one resolver, which asks the field context for the
 * object and then fetches the wanted component. A malformed colour, an unknown path or a missing
 * component throws std::runtime_error out of the setter.
 */
#include "engine/ui/UITypes.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/world/Camera.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

using detail::Vec2FromJson;
using detail::Vec4FromJson;

// Accepts both letter cases, so 'f' and 'F' both give 15. The -1 for any other character is what
// the colour parser tests before combining two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

glm::vec4 ColorFromJson(const Json& v) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // The sizes count the '#', leaving exactly three or four digit pairs, so reading s[i + 1]
    // below stays inside the string.
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      // Starting from ones leaves alpha at 1 when the text has only three pairs.
      glm::vec4 c(1.0f);
      for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) throw std::runtime_error("bad colour " + s);
        // Each pair is one byte scaled to 0..1: "80" is 8 * 16 + 0 = 128, stored as 128 / 255,
        // about 0.502.
        c[static_cast<int>(k)] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      return c;
    }
    throw std::runtime_error("bad colour " + s);
  }
  // Three numbers mean an opaque colour. Every other shape, including four numbers, is left to
  // Vec4FromJson.
  if (v.is_array() && v.size() == 3) return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), 1.0f};
  return Vec4FromJson(v);
}

namespace {

// The helper's result is cast straight to E, so the names must stand in the order of the
// enumerators' numeric values: "BottomToTop" sits at index 2 because
// Slider::Direction::BottomToTop is 2. Reordering either side alone changes what a template means.
template <class E, size_t N>
E EnumFromJson(const Json& v, const std::array<std::string_view, N>& names) {
  return static_cast<E>(detail::EnumFromJson(v, names.data(), N));
}

// JSON null gives nullptr, which is how a template clears a reference. Any other value must be a
// string path, since get<std::string>() throws for other JSON types.
template <class T>
T* Resolve(const Json& v, const FieldContext& ctx) {
  if (v.is_null()) return nullptr;
  SceneObject* o = ctx.Resolve(v.get<std::string>());
  if (!o) throw std::runtime_error("no object at \"" + v.get<std::string>() + "\"");
  // A rect transform is obtained through EnsureRectTransform, so this branch has no
  // missing-component error, unlike the lookup below.
  if constexpr (std::is_same_v<T, RectTransform>) {
    return &o->EnsureRectTransform();
  } else {
    T* c = o->GetComponent<T>();
    if (!c) throw std::runtime_error("no such component on \"" + v.get<std::string>() + "\"");
    return c;
  }
}

// Adds the fields shared by the graphic kinds. T is the concrete component, so the colour setter
// receives that type, and the returned builder lets the caller chain its own fields.
template <class T>
ComponentTypeBuilder<T>& GraphicFields(ComponentTypeBuilder<T>& b) {
  b.template Fields<Graphic>().Field("color",
                                     [](T& g, const Json& v, const FieldContext&) { g.color = ColorFromJson(v); });
  return b;
}

// The selectable counterpart of GraphicFields: targetGraphic needs the field context to resolve
// its path, so it cannot sit in the Fields list with interactable.
template <class T>
ComponentTypeBuilder<T>& SelectableFields(ComponentTypeBuilder<T>& b) {
  b.template Fields<Selectable>().Field("targetGraphic", [](T& s, const Json& v, const FieldContext& ctx) {
    s.targetGraphic = Ref<Graphic>(Resolve<Graphic>(v, ctx));
  });
  return b;
}

}  // namespace

void RegisterUITypes(TypeRegistry& r) {
  r.Register<RectTransform>()
      .Field("anchorMin", [](RectTransform& t, const Json& v, const FieldContext&) { t.setAnchorMin(Vec2FromJson(v)); })
      .Field("anchorMax", [](RectTransform& t, const Json& v, const FieldContext&) { t.setAnchorMax(Vec2FromJson(v)); })
      .Field("pivot", [](RectTransform& t, const Json& v, const FieldContext&) { t.setPivot(Vec2FromJson(v)); })
      .Field("anchoredPosition",
             [](RectTransform& t, const Json& v, const FieldContext&) { t.setAnchoredPosition(Vec2FromJson(v)); })
      .Field("sizeDelta", [](RectTransform& t, const Json& v, const FieldContext&) { t.setSizeDelta(Vec2FromJson(v)); })
      .Field("offsetMin", [](RectTransform& t, const Json& v, const FieldContext&) { t.setOffsetMin(Vec2FromJson(v)); })
      .Field("offsetMax", [](RectTransform& t, const Json& v, const FieldContext&) { t.setOffsetMax(Vec2FromJson(v)); });

  r.Register<Canvas>().Fields().Field("worldCamera", [](Canvas& c, const Json& v, const FieldContext& ctx) {
    c.worldCamera = Ref<Camera>(Resolve<Camera>(v, ctx));
  });
  r.Register<CanvasScaler>().Fields();
  r.Register<GraphicRaycaster>().Fields();
  r.Register<CanvasGroup>().Fields();

  {
    // The builder gets a name so that it can bind to the non-const reference GraphicFields takes.
    auto b = r.Register<Image>();
    GraphicFields(b)
        .Fields()
        .Field("texture",
               [](Image& i, const Json& v, const FieldContext& ctx) { i.LoadTexture(v.get<std::string>(), ctx.bundle.get()); })
        .Field("material", [](Image& i, const Json& v, const FieldContext&) {
          // Each time the field is set a new material is built, so no two images share one through
          // this setter. Both "floats" and "vectors" are optional, and the name falls back to the
          // shader: {"shader": "circle"} yields a material named "circle".
          auto m = std::make_shared<Material>(v.value("shader", std::string()));
          m->name = v.value("name", m->shader);
          if (auto f = v.find("floats"); f != v.end())
            for (const auto& [k, x] : f->items()) m->SetFloat(k, x.get<float>());
          if (auto f = v.find("vectors"); f != v.end())
            for (const auto& [k, x] : f->items()) m->SetVector(k, Vec4FromJson(x));
          i.material = std::move(m);
        });
  }
  {
    auto b = r.Register<Text>();
    GraphicFields(b)
        .Fields()
        .Field("horizontalOverflow",
               [](Text& t, const Json& v, const FieldContext&) {
                 t.horizontalOverflow = EnumFromJson<Text::HorizontalWrap>(v, std::array<std::string_view, 2>{"Wrap", "Overflow"});
               })
        .Field("fontStyle",
               [](Text& t, const Json& v, const FieldContext&) {
                 t.fontStyle = EnumFromJson<Text::FontStyle>(v, std::array<std::string_view, 2>{"Normal", "Bold"});
               });
  }
  {
    auto b = r.Register<BlockInputEvents>();
    GraphicFields(b);
  }
  {
    auto b = r.Register<Selectable>();
    SelectableFields(b);
  }
  {
    auto b = r.Register<Button>();
    SelectableFields(b);
  }
  {
    // Each bound is set against the current value of the other, and SetRange applies the last
    // requested value again, so value may come before its range. With the default range 0..1, a
    // value of 5 shows as 1 until maxValue becomes 10, which brings back 5.
    auto b = r.Register<Slider>();
    SelectableFields(b)
        .Field("direction",
               [](Slider& s, const Json& v, const FieldContext&) {
                 s.direction = EnumFromJson<Slider::Direction>(
                     v, std::array<std::string_view, 4>{"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"});
                 // direction is a plain member, so writing it moves nothing; the fill and the
                 // handle must be placed again here.
                 s.UpdateVisuals();
               })
        .Field("minValue", [](Slider& s, const Json& v, const FieldContext&) { s.SetRange(v.get<float>(), s.maxValue); })
        .Field("maxValue", [](Slider& s, const Json& v, const FieldContext&) { s.SetRange(s.minValue, v.get<float>()); })
        .Field("wholeNumbers",
               [](Slider& s, const Json& v, const FieldContext&) {
                 s.wholeNumbers = v.get<bool>();
                 // Passing the unchanged range applies the requested value again, now under the
                 // new rounding rule.
                 s.SetRange(s.minValue, s.maxValue);
               })
        .Field("value", [](Slider& s, const Json& v, const FieldContext&) { s.SetValueWithoutNotify(v.get<float>()); })
        .Field("fillRect", [](Slider& s, const Json& v, const FieldContext& ctx) { s.setFillRect(Resolve<RectTransform>(v, ctx)); })
        .Field("handleRect",
               [](Slider& s, const Json& v, const FieldContext& ctx) { s.setHandleRect(Resolve<RectTransform>(v, ctx)); });
  }
  r.Register<ScrollRect>().Fields().Field("content", [](ScrollRect& s, const Json& v, const FieldContext& ctx) {
    s.content = Ref<RectTransform>(Resolve<RectTransform>(v, ctx));
  });
  r.Register<EventSystem>().Fields();
}

}  // namespace engine
