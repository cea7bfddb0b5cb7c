// The UI framework as scripts see it: the registry entries (UICfg and the UI enumerations), the
// manager (UIMgr), the scene-object tools (UITools, UICGTools with TextWriter), the panel
// controllers (LuaUIBase, UIBase), the event listener (UIEventListener) and the small UI
// components (ClickClosePanel, ScreenAdaption, BackgroundAdaptation, UICompatibility).
//
// Values scripts hand to panels (the `param` of Open, the data of SendMsg) stay Lua values: the
// panel's functions receive the same value.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bindings/Bindings.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Transform.h"
#include "engine/lua/Lua.h"
#include "engine/world/Camera.h"
#include "lua/behaviours/LuaUIBase.h"
#include "engine/core/RectTransform.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Selectable.h"
#include "engine/world/Collider.h"
#include "ui/BackgroundAdaptation.h"
#include "ui/ClickClosePanel.h"
#include "ui/ScreenAdaption.h"
#include "ui/UIBase.h"
#include "ui/UICompatibility.h"
#include "ui/UICGTools.h"
#include "ui/UICfg.h"
#include "ui/UIEventListener.h"
#include "ui/UIMgr.h"
#include "ui/UITools.h"

namespace bindings {

using engine::lua::Named;
namespace {

using engine::SceneObject;
using engine::lua::LuaRef;

// Nil becomes an empty any, so a nil argument and no data look the same to host code. Any other
// value is stored as a LuaRef and not as its C++ type: for Open("Bag", 5) the any holds a LuaRef
// to 5, so host code must cast to LuaRef, and any_cast<int>(param) would throw.
std::any FromLua(LuaRef value) { return value.IsNil() ? std::any() : std::any(std::move(value)); }

// Registers the types that describe a panel before it is shown. The strings are the names scripts
// use, so renaming a C++ enumerator does not change scripts, while changing a string here does.
void BindRegistry(engine::lua::LuaEnv& env) {
  env.Enum<UIType>("UIType", {{"Normal", UIType::Normal}, {"Popup", UIType::Popup}});
  env.Enum<LoadSource>("LoadSource", {{"AssetBundle", LoadSource::AssetBundle}, {"Resources", LoadSource::Resources}});
  // UICfg.state holds one of these and is bound as writable below. Opening and Closing are the
  // transitional values, Opened and Closed the settled ones.
  env.Enum<UIState>("UIState", {{"Opening", UIState::Opening},
                                {"Opened", UIState::Opened},
                                {"Closing", UIState::Closing},
                                {"Closed", UIState::Closed}});
  // What identifies a panel (name, type, source, animations, caching) is fixed when the entry is
  // created and is read-only for scripts. The state, template, instance and isSpecialUI change
  // during the panel's life and stay writable. The C++ member is template_ because template is a
  // keyword; scripts see it without the underscore.
  env.Class<UICfg>("UICfg")
      .Doc("A registered panel: its name, template source, animations and live instance")
      .Factory([](std::string name, UIType type, LoadSource ls, std::optional<std::string> openAni,
                  std::optional<std::string> closeAni, std::optional<bool> isCacheAsset) {
        // The constructor gets all six arguments here, so a script may leave out the last three:
        // UICfg("Bag", UIType.Normal, LoadSource.Resources) makes an entry with isCacheAsset
        // false. A shared_ptr lets the script's handle and other holders own the same entry.
        return std::make_shared<UICfg>(std::move(name), type, ls, openAni.value_or(""), closeAni.value_or(""),
                                       isCacheAsset.value_or(false));
      }, {"name", "type", "ls", "openAni", "closeAni", "isCacheAsset"})
      .ReadOnlyField("name", &UICfg::name)
      .ReadOnlyField("type", &UICfg::type)
      .ReadOnlyField("loadSource", &UICfg::loadSource)
      .ReadOnlyField("openAni", &UICfg::openAni)
      .ReadOnlyField("closeAni", &UICfg::closeAni)
      .Field("state", &UICfg::state)
      .ReadOnlyField("isCacheAsset", &UICfg::isCacheAsset)
      .Field("template", &UICfg::template_)
      .Field("instance", &UICfg::instance)
      .Field("isSpecialUI", &UICfg::isSpecialUI)
      .Method("Load", [](UICfg& cfg, std::optional<UICfg::TemplateCallback> cb) { cfg.Load(cb.value_or(nullptr)); }, {"cb(template)"})
      .Doc("Calls cb with the panel's template, loading it first when needed (built-in ones at once, bundled ones in a later frame)")
      .Method("UnLoad", &UICfg::UnLoad, {"clearInstance"})
      .Doc("Drops the cached template, and destroys the live instance too when clearInstance")
      .Method("IsOperating", &UICfg::IsOperating)
      .Doc("True while an opening or closing transition runs");
}

// Binds the manager. Lambdas stand where an argument is optional or a Lua value has to be wrapped;
// the other methods are bound directly and take their arguments as declared in C++.
void BindManager(engine::lua::LuaEnv& env) {
  // The two resolution values and MatchWidthOrHeight are static accessors that return references,
  // so each setter assigns through the call and changes the value shared by the whole UI. The name
  // constants are copied into strings and have no setter. LoaderUI and LoaderAnimation spell out a
  // reference return type: a lambda would otherwise return by value, and handlers would be added
  // to a copy of the event.
  env.Class<UIMgr>("UIMgr")
      .Doc("The panel stack: registers, loads, opens and closes panels and gives them their sorting orders")
      .Base<engine::Component>()
      .StaticProperty("ReferenceResolutionWith", [] { return UIMgr::ReferenceResolutionWith(); },
                      [](int v) { UIMgr::ReferenceResolutionWith() = v; })
      .StaticProperty("ReferenceResolutionHeight", [] { return UIMgr::ReferenceResolutionHeight(); },
                      [](int v) { UIMgr::ReferenceResolutionHeight() = v; })
      .StaticProperty("MatchWidthOrHeight", [] { return UIMgr::MatchWidthOrHeight(); },
                      [](float v) { UIMgr::MatchWidthOrHeight() = v; })
      .StaticProperty("UILayerName", [] { return std::string(UIMgr::UILayerName); })
      .StaticProperty("UIRootName", [] { return std::string(UIMgr::UIRootName); })
      .StaticProperty("EventSystemName", [] { return std::string(UIMgr::EventSystemName); })
      .StaticProperty("CanvasName", [] { return std::string(UIMgr::CanvasName); })
      .StaticProperty("UICameraName", [] { return std::string(UIMgr::UICameraName); })
      .StaticProperty("LoaderUI", []() -> engine::Event<const std::string&>& { return UIMgr::LoaderUI(); })
      .Handler({"name"})
      .StaticProperty("LoaderAnimation", []() -> engine::Event<const std::string&>& { return UIMgr::LoaderAnimation(); })
      .Handler({"name"})
      .StaticProperty("Instance", [] { return UIMgr::Instance(); })
      .StaticProperty("UIRoot", [] { return UIMgr::UIRoot(); })
      .StaticProperty("UICamera", [] { return UIMgr::UICamera(); })
      .StaticProperty("UICanvas", [] { return UIMgr::UICanvas(); })
      .Method("AddUIToCache", &UIMgr::AddUIToCache, {"uiCfg"})
      .Doc("Registers a panel under its name")
      .Method("RemoveUIFromCache", &UIMgr::RemoveUIFromCache, {"name"})
      .Method("GetCacheUI", &UIMgr::GetCacheUI, {"name"})
      .Method("Load", [](UIMgr& ui, std::optional<std::function<void()>> onCompleted,
                         std::optional<std::function<void(float)>> onProgress) {
        // Both callbacks may be left out. A missing one is passed on as an empty std::function, so
        // a script can ask for completion without progress, or the reverse.
        ui.Load(onCompleted.value_or(nullptr), onProgress.value_or(nullptr));
      }, {"onCompleted()", "onProgress(progress)"})
      .Doc("Pre-loads every registered panel's template; onProgress gets loaded/total, onCompleted runs once all reported")
      .Method("UnLoad", &UIMgr::UnLoad, {"clearInstance"})
      .Method("GetTopUI", &UIMgr::GetTopUI)
      .Method("GetUI", [](const UIMgr& ui, const std::string& name) { return ui.GetUI(name); }, {"name"})
      .Method("IsOpen", &UIMgr::IsOpen, {"name"})
      .Method("Open", [](UIMgr& ui, const std::string& name, LuaRef param, std::optional<bool> hideSecondaryUI,
                         std::optional<UIMgr::PanelCallback> callback) {
        // A nil param reaches the manager as an empty any, and a missing hideSecondaryUI counts as
        // false. Open("Bag") is therefore the same call as Open("Bag", nil, false, nil).
        ui.Open(name, FromLua(std::move(param)), hideSecondaryUI.value_or(false), callback.value_or(nullptr));
      }, {"name", "param", "hideSecondaryUI", "callback(panel)"})
      .Doc("Opens a registered panel (loading its template first when needed); param reaches the script's OnOpen; callback gets the panel's object")
      .Method("Close", [](UIMgr& ui, std::optional<std::string> name) {
        // Close() without a name closes the top panel, exactly as CloseTop does. The test is
        // whether a name was given, not what it contains, so a script whose name variable happens
        // to be nil closes whatever panel is on top.
        if (name)
          ui.Close(*name);
        else
          ui.CloseTop();
      }, {"name"})
      .Method("CloseTop", &UIMgr::CloseTop)
      .Method("BringToFront", &UIMgr::BringToFront, {"name"})
      .Doc("Moves an open panel to the top of the stack")
      .Method("SetTopPanel", &UIMgr::SetTopPanel, {"name"})
      .Doc("Pins a registered panel at sorting order 20 (an unregistered name is an error)")
      .Method("SendMsg", [](UIMgr& ui, const std::string& msgName, LuaRef msgData) {
        // The message data is wrapped once, and every panel on the stack is handed that same
        // value. If it is a table, changes made by one panel's OnMessage are seen by the panels
        // called after it.
        ui.SendMsg(msgName, FromLua(std::move(msgData)));
      }, {"msgName", "msgData"})
      .Doc("Calls OnMessage(msgName, msgData) of every panel on the stack, top first")
      .Method("PlayAnimation", &UIMgr::PlayAnimation, {"go", "aniDesc", "callback(go)"})
      .Doc("Plays \"Clip\" or \"Node/Path|Clip\" on a panel object; callback runs once the clip has played")
      .Static("CreateDefaultUIRoot", &UIMgr::CreateDefaultUIRoot)
      .Static("CreateDefaultCanvas", &UIMgr::CreateDefaultCanvas, {"uiRoot", "canvasCamera"})
      .Static("CreateBlockPanel", &UIMgr::CreateBlockPanel, {"parent"})
      .Doc("A transparent full-screen catcher of input at sorting order 0 (raised above the stack while a panel opens or closes)")
      .Static("LoadUI", &UIMgr::LoadUI, {"name", "cb(template)", "ls"})
      .Static("LoadUISubPanel", &UIMgr::LoadUISubPanel, {"name", "cb(template)"})
      .Static("LoadUIAnimation", &UIMgr::LoadUIAnimation, {"name", "cb(clip)"});
}

// Binds the scene-object helpers. Most go straight to UITools; the lambdas cover optional
// arguments and overloads, and GetAnimationState is written in Lua.
void BindTools(engine::lua::LuaEnv& env) {
  // Values for the pos argument of UITools.PlayEffect.
  env.Enum<EffectPlayPosition>("EffectPlayPosition", {{"Front", EffectPlayPosition::Front},
                                                      {"Middle", EffectPlayPosition::Middle},
                                                      {"Back", EffectPlayPosition::Back}});
  env.Class<UITools>("UITools")
      .Doc("Scene-object helpers: find, add children, destroy, set layers, button listeners, delayed calls")
      .Static("Find", &UITools::Find, {"parent", "name"})
      .Static("InitDefaultParamForCanvas", &UITools::InitDefaultParamForCanvas, {"canvasGo", "canvasCamera"})
      .Static("AddBtnListener", [](engine::Button* btn, std::optional<std::function<void()>> cb,
                                   std::optional<int> clickThrshld) {
        // A missing cb is passed as an empty function and a missing clickThrshld as 0.
        UITools::AddBtnListener(btn, cb.value_or(nullptr), clickThrshld.value_or(0));
      }, {"btn", "cb", "clickThrshld"})
      .Doc("Checks its arguments only: listeners are added with btn.onClick:AddListener")
      .Static("AdjustBoxColliderSize", &UITools::AdjustBoxColliderSize, {"boxcld"})

      .Static("PlayEffect", &UITools::PlayEffect, {"go", "pos", "effectName"})
      .Static("GetPath", &UITools::GetPath, {"go"})
      // DelayCallback(delay, callback) runs the wait as a step of the UI manager (which it stops
      // with); DelayCallback(owner, delay, callback) runs it on `owner` (the calling component).
      .Static("DelayCallback",
              Named([](float delay, std::function<void()> callback) {
                // The overloads differ in their first argument: DelayCallback(0.5, fn) starts with
                // a number and comes here, DelayCallback(self, 0.5, fn) starts with a component
                // and goes to the second form. The manager is looked up at each call because it
                // may not exist yet, or no longer.
                UIMgr* ui = UIMgr::Instance();
                // Without a manager nothing could run the wait. Throwing tells the script at the
                // point of the call, where returning quietly would leave it waiting for a callback
                // that never comes.
                if (!ui) throw std::runtime_error("UITools.DelayCallback: there is no UIMgr to run the wait on");
                // UITools::DelayCallback makes the wait, and StartCoroutine hands it to the
                // component that steps it. The callback is moved in because it has to outlive this
                // call.
                ui->StartCoroutine(UITools::DelayCallback(delay, std::move(callback)));
              }, {"delay", "callback"}),
              Named([](engine::Component* owner, float delay, std::function<void()> callback) {
                // With a nil owner nothing is started: the callback is dropped without an error,
                // whereas the form without an owner throws when it has no manager.
                if (owner) owner->StartCoroutine(UITools::DelayCallback(delay, std::move(callback)));
              }, {"owner", "delay", "callback"}))
      .Doc("Calls callback once, delay seconds of game time from now")
      .Static("AddChild", [](SceneObject* parent, std::shared_ptr<engine::ObjectTemplate> tpl,
                             std::optional<bool> sameLayer) -> SceneObject* {
        // Without a template the parent gets a plain child from the one-argument overload, and
        // sameLayer plays no part. The return type is spelled out so that both branches give
        // scripts a SceneObject pointer.
        if (!tpl) return UITools::AddChild(parent);
        // The host function takes a raw pointer. The tpl parameter shares ownership until this
        // lambda returns, so the template stays alive while the child is made.
        return UITools::AddChild(parent, tpl.get(), sameLayer.value_or(false));
      }, {"parent", "tpl", "sameLayer"})
      .Static("Destroy", &UITools::Destroy, {"obj"})
      .Static("DestroyChildren", &UITools::DestroyChildren, {"t"})
      .Static("IsChild", &UITools::IsChild, {"parent", "child"})
      .Static("SetLayer", &UITools::SetLayer, {"go", "layer"});
  // A state belongs to its animation player: scripts reach it through the player, which keeps it.
  env.DoString(R"(
    UITools.GetAnimationState = function(target, aniName)
      if target == nil then return nil end
      local anim = target
      if target.GetComponent ~= nil and target.GetState == nil then anim = target:GetComponent('AnimationPlayer') end
      if anim == nil then return nil end
      return anim:GetState(aniName)
    end)",
               "UITools.GetAnimationState");
  // The chunk above adds the function to the UITools table, so it has to run after the class is
  // registered. It carries no types, hence this separate signature. A target that has GetComponent
  // but no GetState is treated as a scene object, and its AnimationPlayer is looked up; anything
  // else is used as the player itself. A nil target, or an object without a player, gives nil.
  env.DeclareFunction("UITools.GetAnimationState",
                      {"target?: engine.SceneObject|engine.AnimationPlayer", "aniName: string"},
                      "engine.AnimationState?", "The state of an animation of an object's (or a player's) animation player");
  // Constructed without arguments from scripts. The lambdas settle the types scripts see: Write
  // takes a string and ToString returns one.
  env.Class<TextWriter>("TextWriter")
      .Constructor<>()
      .Method("Write", [](TextWriter& w, const std::string& text) { w.Write(text); }, {"text"})
      .Method("ToString", [](const TextWriter& w) { return w.ToString(); });
  // Works on what the caller passes in: a parent object to search, or a writer sw to append to.
  env.Class<UICGTools>("UICGTools")
      .Static("FindChild", &UICGTools::FindChild, {"parent", "childName"})
      .Static("AppendNewLine", &UICGTools::AppendNewLine, {"sw", "lineCount", "appendSpaceCount"})
      .Static("AppendSpace", &UICGTools::AppendSpace, {"sw", "spaceCount"});
}

// Binds both kinds of panel controller. Script data arrives as a LuaRef and goes through FromLua,
// because the C++ notifications take a std::any; notifications without such data are bound
// directly.
void BindPanels(engine::lua::LuaEnv& env) {
  // Controller for panels written in Lua. Its OnBecomeTopUI and OnBecomeSecondaryUI take the
  // script's param, while the UIBase methods of the same names take a panel type, so calls written
  // for one controller do not fit the other.
  env.Class<LuaUIBase>("LuaUIBase")
      .Doc("The controller of an open panel: calls the panel script's OnOpen, OnClose, ... functions")
      .Base<LuaBaseBehaviour>()
      .Method("OnOpen", [](LuaUIBase& c, LuaRef param) { c.OnOpen(FromLua(std::move(param))); }, {"param"})
      .Method("OnBecomeTopUI", [](LuaUIBase& c, LuaRef param) { c.OnBecomeTopUI(FromLua(std::move(param))); }, {"param"})
      .Method("OnBecomeSecondaryUI", [](LuaUIBase& c, LuaRef param, const std::string& topUIName) {
        // The name of the panel now on top is passed through as a string; only param is wrapped.
        c.OnBecomeSecondaryUI(FromLua(std::move(param)), topUIName);
      }, {"param", "topUIName"})
      .Method("OnMessage", [](LuaUIBase& c, const std::string& msgName, LuaRef msgData) {
        // Same wrapping as in UIMgr.SendMsg, so a message sent directly to one controller arrives
        // in the same form as one sent to the whole stack.
        c.OnMessage(msgName, FromLua(std::move(msgData)));
      }, {"msgName", "msgData"})
      .Method("OnAfterPlayOpenAnimation", &LuaUIBase::OnAfterPlayOpenAnimation)
      .Method("OnBeforePlayCloseAnimation", &LuaUIBase::OnBeforePlayCloseAnimation)
      .Method("OnClose", &LuaUIBase::OnClose);
  // Host-code panels receive script values as a std::any holding a LuaRef, or an empty one for
  // nil. An override of OnOpen or OnMessage has to check for both before it reads the data.
  env.Class<UIBase>("UIBase")
      .Doc("Base of host-code panels: the seven panel notifications")
      .Base<engine::Component>()
      .Method("OnOpen", [](UIBase& c, LuaRef param) { c.OnOpen(FromLua(std::move(param))); }, {"param"})
      .Method("OnBecomeTopUI", &UIBase::OnBecomeTopUI, {"uiType"})
      .Method("OnBecomeSecondaryUI", &UIBase::OnBecomeSecondaryUI, {"topUIType", "topUIName"})
      .Method("OnMessage", [](UIBase& c, const std::string& msgName, LuaRef msgData) {
        c.OnMessage(msgName, FromLua(std::move(msgData)));
      }, {"msgName", "msgData"})
      .Method("OnAfterPlayOpenAnimation", &UIBase::OnAfterPlayOpenAnimation)
      .Method("OnBeforePlayCloseAnimation", &UIBase::OnBeforePlayCloseAnimation)
      .Method("OnClose", &UIBase::OnClose);
}

// Binds the listener. Each Handler call names the callback parameters of the Field just before it,
// and a Doc call likewise describes the entry it follows, so these lines have to move together
// when the list is reordered.
void BindInput(engine::lua::LuaEnv& env) {
  // BindFields wraps the class builder and returns it, so the chain continues on the same class.
  // The fields listed by hand below come in addition to those it registers.
  engine::lua::BindFields<UIEventListener>(env.Class<UIEventListener>("UIEventListener")
      .Doc("Input of one UI element as callbacks (click, double click, press, drag, tooltip, ...)").Base<engine::Component>())
      .Static("Get", [](SceneObject& go, std::optional<bool> isTriggerClickAfterShowTooltip,
                        std::optional<float> doubleClickThreshold, std::optional<float> tooltipThreshold) {
        // Get(go) alone is the same as Get(go, false, 0.4, 0.4). The object is taken by reference,
        // so unlike the parent of UITools.AddChild it cannot be left out.
        return UIEventListener::Get(go, isTriggerClickAfterShowTooltip.value_or(false),
                                    doubleClickThreshold.value_or(0.4f), tooltipThreshold.value_or(0.4f));
      }, {"go", "isTriggerClickAfterShowTooltip", "doubleClickThreshold", "tooltipThreshold"})
      .Doc("The listener of go, added when it has none")
      .Field("_firstClickTime", &UIEventListener::_firstClickTime)
      .Field("_isShowedTooltip", &UIEventListener::_isShowedTooltip)
      .Field("_isTriggerTooltip", &UIEventListener::_isTriggerTooltip)
      .Field("onSubmit", &UIEventListener::onSubmit)
      .Handler({"go"})
      .Field("onClick", &UIEventListener::onClick)
      .Handler({"go"})
      .Field("onDoubleClick", &UIEventListener::onDoubleClick)
      .Handler({"go"})
      .Doc("Two clicks within the double-click threshold")
      .Field("onPress", &UIEventListener::onPress)
      .Handler({"go", "state"})
      .Doc("Pointer down (state true) and up (state false)")
      .Field("onSelect", &UIEventListener::onSelect)
      .Handler({"go", "state"})
      .Field("onScroll", &UIEventListener::onScroll)
      .Handler({"go", "delta"})
      .Field("onDragStart", &UIEventListener::onDragStart)
      .Handler({"go"})
      .Field("onDrag", &UIEventListener::onDrag)
      .Handler({"go", "delta"})
      .Field("onDragEnd", &UIEventListener::onDragEnd)
      .Handler({"go"})
      .Field("onDrop", &UIEventListener::onDrop)
      .Handler({"go", "dragged"})
      .Field("onTooltip", &UIEventListener::onTooltip)
      .Handler({"go", "state"})
      .Doc("A long press showed (true) or hid (false) the tooltip")
      .Method("ShowTooltip", &UIEventListener::ShowTooltip)
      .Method("HideTooltip", &UIEventListener::HideTooltip);
}

// Binds four small types. ClickClosePanel, BackgroundAdaptation and UICompatibility are components
// that sit on an object, while ScreenAdaption is bound through static members alone and needs no
// instance.
void BindAdaptation(engine::lua::LuaEnv& env) {
  // As with UIEventListener, BindFields returns the builder, and _lastClickedTime is added by
  // hand.
  engine::lua::BindFields<ClickClosePanel>(env.Class<ClickClosePanel>("ClickClosePanel")
      .Doc("Closes a named panel when its area is clicked").Base<engine::Component>())
      .Field("_lastClickedTime", &ClickClosePanel::_lastClickedTime);
  // The anchor and the isInitDone flag are one shared state for the whole screen, written through
  // references the accessors return. The getter's lambda returns the anchor by value, so a script
  // that wants to change it has to assign a whole vector to targetAnchor; altering one it has read
  // leaves the shared anchor as it was.
  env.Class<ScreenAdaption>("ScreenAdaption")
      .Doc("The screen's notch inset and the anchor derived from it")
      .StaticProperty("targetAnchor", [] { return ScreenAdaption::targetAnchor(); },
                      [](const glm::vec2& v) { ScreenAdaption::targetAnchor() = v; })
      .StaticProperty("isInitDone", [] { return ScreenAdaption::isInitDone(); },
                      [](bool v) { ScreenAdaption::isInitDone() = v; })
      .Static("Init", &ScreenAdaption::Init)
      .Static("AndroidNotch", &ScreenAdaption::AndroidNotch)
      .Static("IOSNotch", &ScreenAdaption::IOSNotch)
      .Static("SetScreen", &ScreenAdaption::SetScreen, {"distance"});
  // aspectRatio can be set from scripts, whereas canvasSize can be read but not assigned.
  env.Class<BackgroundAdaptation>("BackgroundAdaptation")
      .Doc("Keeps a background image at the UI's portrait aspect ratio (1080 x 1920)")
      .Base<engine::Component>()
      .Field("aspectRatio", &BackgroundAdaptation::aspectRatio)
      .ReadOnlyField("canvasSize", &BackgroundAdaptation::canvasSize)
      .Method("GetCanvas", &BackgroundAdaptation::GetCanvas, {"obj"});
  // gestureUICompatibility is static and has a getter but no setter here. SetCompatibility is the
  // entry that takes a value, and it has to be called on a component.
  env.Class<UICompatibility>("UICompatibility")
      .Doc("Whether touch gestures give way to UI elements under the touch")
      .Base<engine::Component>()
      .Method("SetCompatibility", &UICompatibility::SetCompatibility, {"value"})
      .StaticProperty("gestureUICompatibility", [] { return UICompatibility::GestureUICompatibility(); });
}

}  // namespace

// The entry point for all UI bindings; the helpers above have internal linkage and cannot be
// called from another source file. A new group needs its own call here, or scripts will not see
// it.
void BindUi(engine::lua::LuaEnv& env) {
  BindRegistry(env);
  BindManager(env);
  BindTools(env);
  BindPanels(env);
  BindInput(env);
  BindAdaptation(env);
}

}  // namespace bindings
