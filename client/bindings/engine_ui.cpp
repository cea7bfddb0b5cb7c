// The platform's UI classes under the table `engine`: engine.Rect, engine.Color,
// engine.RectTransform, engine.Screen, engine.LayerMask, engine.SortingLayer, engine.Canvas,
// engine.CanvasScaler, engine.GraphicRaycaster, engine.CanvasGroup, engine.Graphic, engine.Image,
// engine.Material, engine.Text, engine.BlockInputEvents, engine.Selectable, engine.Button
// (onClick:AddListener/RemoveListener), engine.Slider (onValueChanged likewise),
// engine.EventSystem, engine.PointerEventData, engine.RaycastResult, engine.RectTransformUtility,
// engine.AnimationPlayer (states also read as `animation[name]`), engine.AnimationState and their
// enumerations.
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/Bindings.h"
#include "engine/core/Screen.h"
#include "engine/assets/Texture.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/assets/AnimationClip.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layers.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Selectable.h"
#include "engine/world/Camera.h"

namespace bindings {
namespace {

using namespace engine;

// These empty structs hold no state. Class<T> needs a C++ type for each script table, so a table
// made just of static functions or static properties gets a type of its own to stand under. No
// constructor or factory is bound for them, so scripts use the table itself, as in
// engine.Screen.width.
struct ScreenApi {};
struct LayerMaskApi {};
struct SortingLayerApi {};
struct RectTransformUtilityApi {};

// A control's listener list as scripts see it: AddListener, RemoveListener, RemoveAllListeners,
// Invoke. It holds the control weakly: once the control is destroyed its use raises the usual
// error.
template <class C, class E, E C::*Member>
struct Listeners {
  // The control is looked up through this reference on each use, so a script may keep the list in
  // a variable for longer than the control lives.
  Ref<C> owner;
  // Member is a template argument, so one struct serves Button::onClick and Slider::onValueChanged
  // with no pointer stored per object. The result refers to the event inside the control itself:
  // use it within the current call and do not keep it, since it dies with the control.
  E& event() const {
    C* c = owner.get();
    if (!c) throw std::runtime_error("attempt to use a destroyed object");
    return c->*Member;
  }
};

// Registers one Listeners type as a script class. A must repeat the argument types of the event
// inside L: nothing for Event<>, float for Event<float>. The callback type H and the signature of
// Invoke are both built from A, so a mismatch shows up when the calls to Add and Invoke are
// compiled.
template <class L, class... A>
void BindListeners(engine::lua::LuaEnv& env, std::string_view name) {
  // The description of the listener and the parameter list of Invoke below have wording for no
  // value or for one. An event with two values would need both extended before this limit is
  // raised.
  static_assert(sizeof...(A) <= 1, "listeners of one value at most");
  using H = std::function<void(A...)>;
  // A listener gets the control's new value, when the event has one.
  constexpr const char* kListener = sizeof...(A) == 0 ? "listener()" : "listener(value)";
  // The class binder is kept in a variable because Invoke is added further down, in one of two
  // forms.
  auto u = env.Class<L>(name);
  // A std::function cannot be compared with another one, so a listener is known by IdentityOf(h)
  // instead. AddListener stores that identity beside the callback and RemoveListener looks for the
  // same identity; both must obtain it in the same way, or a script could add a function and then
  // fail to remove it.
  u.Method("AddListener", [](const L& l, H h) { return l.event().Add(h, engine::lua::IdentityOf(h)); }, {kListener})
      .Method("RemoveListener", [](const L& l, const H& h) { return l.event().RemoveIdentity(engine::lua::IdentityOf(h)); },
              {kListener})
      .Method("RemoveAllListeners", [](const L& l) { l.event().Clear(); })
      .Property("listenerCount", [](const L& l) { return l.event().size(); });
  // Firing from a script goes through the same event as a real click or change, so listeners added
  // from C++ run as well.
  auto invoke = [](const L& l, A... args) { l.event().Invoke(args...); };
  // The list of parameter names has to fit the number of parameters. With an empty A, as for the
  // button, Invoke takes no value and gets no list; with A = float, as for the slider, it gets the
  // single name "value". The branch is settled at compile time for each instantiation.
  if constexpr (sizeof...(A) == 0) {
    u.Method("Invoke", invoke);
  } else {
    u.Method("Invoke", invoke, {"value"});
  }
}

using ClickListeners = Listeners<Button, Event<>, &Button::onClick>;
using ValueListeners = Listeners<Slider, Event<float>, &Slider::onValueChanged>;

// The player is fetched anew on each call. The Screen lambdas call this when a script reads or
// sets something, so they act on the player current at that moment, not on the one current while
// the bindings were registered.
Player& P() { return Player::Current(); }

void BindValues(engine::lua::LuaEnv& env) {
  // x, y, width and height are plain fields that scripts can write. The derived values below them
  // are bound with a getter alone, so a script moves or resizes a Rect through the four fields.
  env.Class<Rect>("engine.Rect")
      .Constructor<>()
      .Factory([](float x, float y, float w, float h) { return Rect{x, y, w, h}; }, {"x", "y", "w", "h"})
      .Field("x", &Rect::x)
      .Field("y", &Rect::y)
      .Field("width", &Rect::width)
      .Field("height", &Rect::height)
      .Property("position", &Rect::position)
      .Property("size", &Rect::size)
      .Property("center", &Rect::center)
      .Property("min", &Rect::min)
      .Property("max", &Rect::max)
      .Method("Contains", &Rect::Contains, {"p"});
  // Colours are four floats in 0..1; engine.Vector4 is the same type.
  env.Class<glm::vec4>("engine.Color")
      .Constructor<>()
      .Factory([](float r, float g, float b, std::optional<float> a) { return glm::vec4(r, g, b, a.value_or(1.0f)); }, {"r", "g", "b", "a"})
      .Property("r", [](const glm::vec4& c) { return c.r; }, [](glm::vec4& c, float v) { c.r = v; })
      .Property("g", [](const glm::vec4& c) { return c.g; }, [](glm::vec4& c, float v) { c.g = v; })
      .Property("b", [](const glm::vec4& c) { return c.b; }, [](glm::vec4& c, float v) { c.b = v; })
      .Property("a", [](const glm::vec4& c) { return c.a; }, [](glm::vec4& c, float v) { c.a = v; })
      .Property("x", [](const glm::vec4& c) { return c.x; }, [](glm::vec4& c, float v) { c.x = v; })
      .Property("y", [](const glm::vec4& c) { return c.y; }, [](glm::vec4& c, float v) { c.y = v; })
      .Property("z", [](const glm::vec4& c) { return c.z; }, [](glm::vec4& c, float v) { c.z = v; })
      .Property("w", [](const glm::vec4& c) { return c.w; }, [](glm::vec4& c, float v) { c.w = v; });
  // This has to run after engine.Color is registered, since it copies the reference to that table.
  // Both names then share one class, and r, g, b, a are the same four floats as x, y, z, w. The
  // optional fourth argument defaults to 1 under either name: a Vector4 made from 1, 2, 3 has w =
  // 1, not 0.
  env.DoString("engine.Vector4 = engine.Color", "engine_ui");
}

void BindRects(engine::lua::LuaEnv& env) {
  // Members of Transform are reached through Base and are not repeated here. The layout properties
  // go through the setters of RectTransform rather than straight to fields, so a script write
  // takes the same path as a C++ one. rect has a getter alone: change it through the anchors,
  // offsets or sizeDelta.
  env.Class<RectTransform>("engine.RectTransform")
      .Base<Transform>()
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin)
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax)
      .Property("pivot", &RectTransform::pivot, &RectTransform::setPivot)
      .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition)
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta)
      .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::setOffsetMin)
      .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::setOffsetMax)
      .Property("rect", &RectTransform::rect)
      // The four corners (bottom-left, top-left, top-right, bottom-right) as a sequence.
      .Method("GetWorldCorners", [](const RectTransform& t) {
        // The corners are copied into a vector, which reaches Lua as a sequence, so the
        // bottom-left corner is at index 1 and the bottom-right one at index 4. The result is a
        // snapshot and does not follow later moves of the rectangle.
        const auto c = t.GetWorldCorners();
        return std::vector<glm::vec3>(c.begin(), c.end());
      })
      .Method("GetLocalCorners", [](const RectTransform& t) {
        const auto c = t.GetLocalCorners();
        return std::vector<glm::vec3>(c.begin(), c.end());
      })
      .Method("SetInsetAndSizeFromParentEdge", &RectTransform::SetInsetAndSizeFromParentEdge, {"edge", "inset", "size"})
      .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors, {"axis", "size"});
  env.Enum<RectTransform::Edge>("engine.RectTransform.Edge", {{"Left", RectTransform::Edge::Left},
                                                              {"Right", RectTransform::Edge::Right},
                                                              {"Top", RectTransform::Edge::Top},
                                                              {"Bottom", RectTransform::Edge::Bottom}});
  env.Enum<RectTransform::Axis>("engine.RectTransform.Axis",
                                {{"Horizontal", RectTransform::Axis::Horizontal}, {"Vertical", RectTransform::Axis::Vertical}});
  env.Class<RectTransformUtilityApi>("engine.RectTransformUtility")
      .Static("WorldToScreenPoint", [](Camera* cam, const glm::vec3& w) { return RectTransformUtility::WorldToScreenPoint(cam, w); }, {"cam", "w"})
      // Returns whether the point lies on the rectangle's plane, and the local point.
      .Static("ScreenPointToLocalPointInRectangle",
              [](const RectTransform& rt, const glm::vec2& sp, Camera* cam) {
                // The C++ function delivers the point through a reference parameter, which Lua
                // does not have. The local variable stands in for it and starts at zero, so the
                // second result has a defined value even if the call does not write it.
                glm::vec2 local(0.0f);
                const bool ok = RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, sp, cam, local);
                // The tuple becomes two Lua results, as in local ok, p =
                // engine.RectTransformUtility.ScreenPointToLocalPointInRectangle(rt, sp, cam).
                // Scripts should test ok before they use p.
                return std::make_tuple(ok, local);
              }, {"rt", "sp", "cam"})
      .Static("RectangleContainsScreenPoint", [](const RectTransform& rt, const glm::vec2& sp, Camera* cam) {
        return RectTransformUtility::RectangleContainsScreenPoint(rt, sp, cam);
      }, {"rt", "sp", "cam"});
  env.Class<ScreenApi>("engine.Screen")
      .StaticProperty("width", [] { return Screen::Of(P()).pixelWidth(); })
      .StaticProperty("height", [] { return Screen::Of(P()).pixelHeight(); })
      .StaticProperty("dpi", [] { return Screen::Of(P()).dpi; })
      .StaticProperty("safeArea", [] {
        // The four floats are repacked by position: x and y stay the corner, z becomes the width
        // and w the height. For example (0, 40, 800, 1200) becomes a Rect at 0, 40 that is 800
        // wide and 1200 high, so z and w are not a second corner.
        const glm::vec4 a = Screen::Of(P()).safeArea();
        return Rect{a.x, a.y, a.z, a.w};
      })
      .Static("SetResolution", [](int w, int h) { Screen::Of(P()).SetResolution(w, h); }, {"w", "h"});
  env.Class<LayerMaskApi>("engine.LayerMask")
      .Static("NameToLayer", [](const std::string& n) { return LayerMask::NameToLayer(n); }, {"n"})
      .Static("LayerToName", [](int l) { return LayerMask::LayerToName(l); }, {"l"})
      .Static("GetMask", [](const std::string& a, std::optional<std::string> b, std::optional<std::string> c) {
        // Each name is looked up on its own and the masks are joined with a bitwise or; an omitted
        // name adds 0. Names whose masks are 32 and 256 give 288, and giving the same name twice
        // changes nothing. The first name is required and three is the limit, so a script that
        // needs more layers has to combine several results itself.
        return LayerMask::GetMask({a}) | (b ? LayerMask::GetMask({*b}) : 0) | (c ? LayerMask::GetMask({*c}) : 0);
      }, {"a", "b", "c"});
  env.Class<SortingLayerApi>("engine.SortingLayer")
      .Static("NameToID", [](const std::string& n) { return SortingLayer::NameToID(n); }, {"n"})
      .Static("IDToName", [](int id) { return SortingLayer::IDToName(id); }, {"id"})
      .Static("GetLayerValueFromName", [](const std::string& n) { return SortingLayer::GetLayerValueFromName(n); }, {"n"});
}

void BindCanvases(engine::lua::LuaEnv& env) {
  env.Enum<RenderMode>("engine.RenderMode", {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                             {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                             {"WorldSpace", RenderMode::WorldSpace}});
  // BindFields takes the class binder and hands it back, which lets the hand-written properties
  // chain after it. Those cover what a plain field cannot: worldCamera is stored as a Ref, so the
  // getter unwraps it and the setter wraps the pointer again. The canvas keeps its sorting layer
  // by name, so writing sortingLayerID first turns the id into a name and stores that.
  engine::lua::BindFields<Canvas>(env.Class<Canvas>("engine.Canvas").Base<Component>())
      .Property("worldCamera", [](const Canvas& c) { return c.worldCamera.get(); },
                [](Canvas& c, Camera* cam) { c.worldCamera = Ref<Camera>(cam); })
      .Property("sortingLayerID", &Canvas::sortingLayerID,
                [](Canvas& c, int id) { c.sortingLayerName = SortingLayer::IDToName(id); })
      .Property("isRootCanvas", &Canvas::isRootCanvas)
      .Property("rootCanvas", [](Canvas& c) { return c.rootCanvas(); })
      .Property("scaleFactor", [](Canvas& c) { return c.scaleFactor(); })
      .Static("ForceUpdateCanvases", [] { Canvas::ForceUpdateCanvases(); });
  env.Enum<CanvasScaler::ScaleMode>("engine.CanvasScaler.ScaleMode",
                                    {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
                                     {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize},
                                     {"ConstantPhysicalSize", CanvasScaler::ScaleMode::ConstantPhysicalSize}});
  env.Enum<CanvasScaler::ScreenMatchMode>("engine.CanvasScaler.ScreenMatchMode",
                                          {{"MatchWidthOrHeight", CanvasScaler::ScreenMatchMode::MatchWidthOrHeight},
                                           {"Expand", CanvasScaler::ScreenMatchMode::Expand},
                                           {"Shrink", CanvasScaler::ScreenMatchMode::Shrink}});
  // This class and the two after it need no hand-written accessors: BindFields and the Component
  // base supply their script members.
  engine::lua::BindFields<CanvasScaler>(env.Class<CanvasScaler>("engine.CanvasScaler").Base<Component>());
  engine::lua::BindFields<GraphicRaycaster>(env.Class<GraphicRaycaster>("engine.GraphicRaycaster").Base<Component>());
  engine::lua::BindFields<CanvasGroup>(env.Class<CanvasGroup>("engine.CanvasGroup").Base<Component>());
}

void BindGraphics(engine::lua::LuaEnv& env) {
  // Graphic is registered ahead of Image, Text and BlockInputEvents, which name it as their base.
  // rectTransform() returns a reference, so its address is passed on: scripts then work on the
  // graphic's own RectTransform and not on a copy.
  engine::lua::BindFields<Graphic>(env.Class<Graphic>("engine.Graphic").Base<Component>())
      .Field("color", &Graphic::color)
      .Property("rectTransform", [](const Graphic& g) { return &g.rectTransform(); })
      .Property("canvas", &Graphic::canvas);
  // A material is created as a shared_ptr, so the script that made it holds a share of the
  // ownership instead of depending on some other owner. The shader name may be left out at
  // creation and set later through the shader field.
  env.Class<Material>("engine.Material")
      .Factory([](std::optional<std::string> shader) { return std::make_shared<Material>(shader.value_or("")); }, {"shader"})
      .Field("name", &Material::name)
      .Field("shader", &Material::shader)
      .Method("SetFloat", &Material::SetFloat, {"id", "value"})
      .Method("GetFloat", &Material::GetFloat, {"id"})
      .Method("SetVector", &Material::SetVector, {"id", "value"})
      .Method("GetVector", &Material::GetVector, {"id"})
      .Method("HasProperty", &Material::HasProperty, {"id"});
  env.Enum<Image::Type>("engine.Image.Type", {{"Simple", Image::Type::Simple}, {"Filled", Image::Type::Filled}});
  env.Enum<Image::FillMethod>("engine.Image.FillMethod",
                              {{"Horizontal", Image::FillMethod::Horizontal}, {"Vertical", Image::FillMethod::Vertical}});
  // color, rectTransform and canvas come from the Graphic base, so just the members particular to
  // Image are added here.
  engine::lua::BindFields<Image>(env.Class<Image>("engine.Image").Base<Graphic>())
      .Field("texture", &Image::texture)
      .Field("material", &Image::material)
      .Method("LoadTextureFromResources", &Image::LoadTextureFromResources, {"path"});
  env.Enum<TextAnchor>("engine.TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                             {"UpperCenter", TextAnchor::UpperCenter},
                                             {"UpperRight", TextAnchor::UpperRight},
                                             {"MiddleLeft", TextAnchor::MiddleLeft},
                                             {"MiddleCenter", TextAnchor::MiddleCenter},
                                             {"MiddleRight", TextAnchor::MiddleRight},
                                             {"LowerLeft", TextAnchor::LowerLeft},
                                             {"LowerCenter", TextAnchor::LowerCenter},
                                             {"LowerRight", TextAnchor::LowerRight}});
  // wrap and bold present enum members as booleans. Reading bold gives true for FontStyle::Bold
  // and false for anything else. Writing replaces the whole value: false stores Normal, or
  // Overflow in the case of wrap, whatever was there before.
  engine::lua::BindFields<Text>(env.Class<Text>("engine.Text").Base<Graphic>())
      .Property("wrap", [](const Text& t) { return t.horizontalOverflow == Text::HorizontalWrap::Wrap; },
                [](Text& t, bool w) { t.horizontalOverflow = w ? Text::HorizontalWrap::Wrap : Text::HorizontalWrap::Overflow; })
      .Property("bold", [](const Text& t) { return t.fontStyle == Text::FontStyle::Bold; },
                [](Text& t, bool b) { t.fontStyle = b ? Text::FontStyle::Bold : Text::FontStyle::Normal; });
  // It adds no script members of its own; what scripts can reach on it comes from Graphic.
  env.Class<BlockInputEvents>("engine.BlockInputEvents").Base<Graphic>();
}

// The two listener classes are registered along with the controls because onClick and
// onValueChanged return values of those types, and a script reaches AddListener and the rest
// through them.
void BindControls(engine::lua::LuaEnv& env) {
  BindListeners<ClickListeners>(env, "engine.ButtonClickedEvent");
  BindListeners<ValueListeners, float>(env, "engine.SliderEvent");
  // targetGraphic is held as a Ref, so it is unwrapped when read and wrapped when written, like
  // worldCamera on Canvas.
  engine::lua::BindFields<Selectable>(env.Class<Selectable>("engine.Selectable").Base<Component>())
      .Property("targetGraphic", [](const Selectable& s) { return s.targetGraphic.get(); },
                [](Selectable& s, Graphic* g) { s.targetGraphic = Ref<Graphic>(g); })
      .Method("IsInteractable", &Selectable::IsInteractable);
  // Each read of onClick builds a new small handle that holds just a weak reference to the button.
  // The listeners live in the button's event, so button.onClick:AddListener(f) followed by
  // button.onClick:RemoveListener(f) works on one list although the two handles differ. There is
  // no setter, so scripts cannot replace the event as a whole.
  env.Class<Button>("engine.Button")
      .Base<Selectable>()
      .Property("onClick", [](Button& b) { return ClickListeners{Ref<Button>(&b)}; });
  env.Enum<Slider::Direction>("engine.Slider.Direction", {{"LeftToRight", Slider::Direction::LeftToRight},
                                                          {"RightToLeft", Slider::Direction::RightToLeft},
                                                          {"BottomToTop", Slider::Direction::BottomToTop},
                                                          {"TopToBottom", Slider::Direction::TopToBottom}});
  // minValue and maxValue are written through SetRange, each passing the other bound unchanged, so
  // the order of two writes matters. To move a slider from 0..1 to 5..10, writing the maximum
  // first calls SetRange(0, 10) and then SetRange(5, 10), while writing the minimum first would
  // pass SetRange(5, 1) on the way. SetValueWithoutNotify stands beside the value property for
  // scripts that set a slider from within their own onValueChanged listener.
  env.Class<Slider>("engine.Slider")
      .Base<Selectable>()
      .Property("value", &Slider::value, &Slider::setValue)
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue)
      .Property("minValue", [](const Slider& s) { return s.minValue; }, [](Slider& s, float v) { s.SetRange(v, s.maxValue); })
      .Property("maxValue", [](const Slider& s) { return s.maxValue; }, [](Slider& s, float v) { s.SetRange(s.minValue, v); })
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Field("direction", &Slider::direction)
      .Property("fillRect", [](const Slider& s) { return s.fillRect().get(); }, &Slider::setFillRect)
      .Property("handleRect", [](const Slider& s) { return s.handleRect().get(); }, &Slider::setHandleRect)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, {"v"})
      .Property("onValueChanged", [](Slider& s) { return ValueListeners{Ref<Slider>(&s)}; });
}

void BindEvents(engine::lua::LuaEnv& env) {
  // The properties have getters alone, so a script can inspect a hit but not alter it. gameObject
  // is resolved from its reference at the time of reading, not when the ray was cast.
  env.Class<RaycastResult>("engine.RaycastResult")
      .Property("gameObject", [](const RaycastResult& r) { return r.gameObject.get(); })
      .Property("screenPosition", [](const RaycastResult& r) { return r.screenPosition; })
      .Property("sortingLayer", [](const RaycastResult& r) { return r.sortingLayer; })
      .Property("sortingOrder", [](const RaycastResult& r) { return r.sortingOrder; })
      .Property("depth", [](const RaycastResult& r) { return r.depth; })
      .Property("isValid", &RaycastResult::isValid);
  // This base is registered before PointerEventData, which takes used, selectedObject and Use from
  // it. used has no setter, so scripts act on the event through Use.
  env.Class<BaseEventData>("engine.BaseEventData")
      .Property("used", [](const BaseEventData& e) { return e.used; })
      .Property("selectedObject", &BaseEventData::selectedObject)
      .Method("Use", &BaseEventData::Use);
  env.Enum<PointerEventData::InputButton>("engine.PointerEventData.InputButton",
                                          {{"Left", PointerEventData::InputButton::Left},
                                           {"Right", PointerEventData::InputButton::Right},
                                           {"Middle", PointerEventData::InputButton::Middle}});
  // Each property here is read-only for scripts. The two raycast properties return copies, so a
  // result kept by a script does not change with later input. The object properties are unwrapped
  // from their references on each read, so a script should read them again rather than rely on an
  // object it stored earlier.
  env.Class<PointerEventData>("engine.PointerEventData")
      .Base<BaseEventData>()
      .Property("pointerId", [](const PointerEventData& e) { return e.pointerId; })
      .Property("button", [](const PointerEventData& e) { return e.button; })
      .Property("position", [](const PointerEventData& e) { return e.position; })
      .Property("delta", [](const PointerEventData& e) { return e.delta; })
      .Property("pressPosition", [](const PointerEventData& e) { return e.pressPosition; })
      .Property("scrollDelta", [](const PointerEventData& e) { return e.scrollDelta; })
      .Property("clickCount", [](const PointerEventData& e) { return e.clickCount; })
      .Property("clickTime", [](const PointerEventData& e) { return e.clickTime; })
      .Property("dragging", [](const PointerEventData& e) { return e.dragging; })
      .Property("eligibleForClick", [](const PointerEventData& e) { return e.eligibleForClick; })
      .Property("pointerCurrentRaycast", [](const PointerEventData& e) { return e.pointerCurrentRaycast; })
      .Property("pointerPressRaycast", [](const PointerEventData& e) { return e.pointerPressRaycast; })
      .Property("pointerEnter", [](const PointerEventData& e) { return e.pointerEnter.get(); })
      .Property("pointerPress", [](const PointerEventData& e) { return e.pointerPress.get(); })
      .Property("rawPointerPress", [](const PointerEventData& e) { return e.rawPointerPress.get(); })
      .Property("pointerDrag", [](const PointerEventData& e) { return e.pointerDrag.get(); })
      .Method("IsPointerMoving", &PointerEventData::IsPointerMoving);
  // current is evaluated on each read, so scripts that go through engine.EventSystem.current
  // follow a change of event system, while one stored in a variable does not.
  engine::lua::BindFields<EventSystem>(env.Class<EventSystem>("engine.EventSystem").Base<Component>())
      .StaticProperty("current", [] { return EventSystem::current(); })
      .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
      .Property("alreadySelecting", &EventSystem::alreadySelecting)
      .Property("pointerData", [](const EventSystem& es) { return es.pointerData(); })
      .Method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject, {"object"})
      .Method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject)
      .Method("RaycastAll", &EventSystem::RaycastAll, {"screenPoint"})
      // Input as the host feeds it, for scripts that drive the UI themselves (tests, tutorials).
      .Method("PointerDown", &EventSystem::PointerDown, {"position"})
      .Method("PointerUp", &EventSystem::PointerUp, {"position"})
      .Method("PointerMove", &EventSystem::PointerMove, {"position"})
      .Method("Click", &EventSystem::Click, {"position"})
      .Method("Scroll", &EventSystem::Scroll, {"position", "delta"})
      .Method("Submit", &EventSystem::Submit);
}

void BindAnimation(engine::lua::LuaEnv& env) {
  env.Enum<WrapMode>("engine.WrapMode", {{"Default", WrapMode::Default},
                                         {"Once", WrapMode::Once},
                                         {"Loop", WrapMode::Loop},
                                         {"ClampForever", WrapMode::ClampForever}});
  // The enum is nested in AnimationPlayer in C++ but has a flat name in scripts:
  // engine.AnimationCullingType, not a table under engine.AnimationPlayer.
  env.Enum<AnimationPlayer::CullingType>("engine.AnimationCullingType",
                                         {{"AlwaysAnimate", AnimationPlayer::CullingType::AlwaysAnimate},
                                          {"BasedOnRenderers", AnimationPlayer::CullingType::BasedOnRenderers}});
  // time, speed, weight, enabled and wrapMode are written straight to the state's fields, while
  // normalizedTime goes through its setter. name, clip and length have getters alone.
  env.Class<AnimationState>("engine.AnimationState")
      .Property("name", &AnimationState::name)
      .Property("clip", &AnimationState::clip)
      .Property("length", &AnimationState::length)
      .Field("time", &AnimationState::time)
      .Field("speed", &AnimationState::speed)
      .Field("weight", &AnimationState::weight)
      .Field("enabled", &AnimationState::enabled)
      .Field("wrapMode", &AnimationState::wrapMode)
      .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::setNormalizedTime);
  // Play and Stop each exist with and without a name, so a bare member pointer would be ambiguous.
  // The lambdas pick the form by whether the optional argument is present: animation:Play("Walk")
  // plays that state, and animation:Play() calls the form without a name.
  engine::lua::BindFields<AnimationPlayer>(env.Class<AnimationPlayer>("engine.AnimationPlayer").Base<Component>())
      .Field("wrapMode", &AnimationPlayer::wrapMode)
      .Field("clip", &AnimationPlayer::clip)
      .Property("isPlaying", &AnimationPlayer::isPlaying)
      .Method("AddClip", &AnimationPlayer::AddClip, {"clip", "name"})
      .Method("RemoveClip", &AnimationPlayer::RemoveClip, {"name"})
      .Method("GetClipCount", &AnimationPlayer::GetClipCount)
      .Method("GetState", &AnimationPlayer::GetState, {"name"})
      .Method("Play", [](AnimationPlayer& a, std::optional<std::string> name) { return name ? a.Play(*name) : a.Play(); }, {"name"})
      .Method("Stop", [](AnimationPlayer& a, std::optional<std::string> name) {
        if (name)
          a.Stop(*name);
        else
          a.Stop();
      }, {"name"})
      .Method("IsPlaying", &AnimationPlayer::IsPlaying, {"name"})
      .Method("Sample", &AnimationPlayer::Sample)
      // The states in order, as a sequence.
      .Property("states", [](const AnimationPlayer& a) { return a.states(); });
  // `animation[name]` reads the state of that name when the name is no member.
  lua_State* L = env.State();
  // This looks up the binding record of AnimationPlayer by its C++ type, so it must come after the
  // env.Class<AnimationPlayer> call above.
  auto* rec = engine::lua::detail::StateOf(L)->Record(&engine::lua::detail::TypeOf<AnimationPlayer>());
  // If the registration above is removed or moved below this point, binding stops here with a
  // clear message instead of going on to read a metatable through a null record.
  if (!rec) throw std::logic_error("engine.AnimationPlayer is not bound");
  // rec->metatable is a key into the Lua registry. The raw read pushes the metatable itself onto
  // the stack, where index -1 finds it on the next line.
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->metatable);
  // The reference has to be taken while the metatable is still on the stack, because the pop that
  // follows removes it and the call further down still needs it.
  engine::lua::LuaRef metatable(L, -1);
  // This undoes the push made by lua_rawgeti, so the function leaves the Lua stack at the height
  // it found.
  lua_pop(L, 1);
  // The chunk receives the metatable as its argument and wraps its __index, which must be a
  // function because it is called. The old lookup runs first, so an existing member wins: a state
  // named "Play" is reached through GetState("Play"). isPlaying being false is not nil and does
  // not fall through. The self:GetState call passes through the wrapper too, but finds the method
  // at once, so it does not recurse. Keys that are not strings keep their old result.
  env.Load(R"(
    local mt = ...
    local index = mt.__index
    mt.__index = function(self, key)
      local v = index(self, key)
      if v == nil and type(key) == 'string' then return self:GetState(key) end
      return v
    end)",
           "engine_ui")
      .Call<void>(metatable);
}

}  // namespace

// The groups are registered so that types come before the groups that hand them out: Rect before
// RectTransform and Screen, RectTransform and Canvas before Graphic, and Graphic before
// Selectable. Keep to that order when adding a group.
void BindEngineUi(engine::lua::LuaEnv& env) {
  BindValues(env);
  BindRects(env);
  BindCanvases(env);
  BindGraphics(env);
  BindControls(env);
  BindEvents(env);
  BindAnimation(env);
}

}  // namespace bindings
