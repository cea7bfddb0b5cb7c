/*
 * Tells the engine's type registry which component types the client has and how JSON fields of a
 * template become their members. RegisterClientTypes is the entry point: it fills the global
 * registry once, passes the Lua behaviours' builders to RegisterLuaBehaviour for their shared
 * settings, and passes the registry to RegisterSceneComponents for the scene types. Each custom
 * field reader receives the component, the JSON value and a context that resolves object paths.
 * RefField and ComponentAt both turn such a path into a component reference, but the first accepts
 * a missing target and the second throws.
 */
#include "ClientTypes.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "Main.h"
#include "engine/EngineTypes.h"
#include "engine/core/TypeRegistry.h"
#include "lua/LuaVM.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "lua/behaviours/Game.h"
#include "lua/behaviours/LuaApplicationBehaviour.h"
#include "lua/behaviours/LuaBaseBehaviour.h"
#include "lua/behaviours/LuaBehaviour.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"
#include "lua/behaviours/LuaLocalizationBehaviour.h"
#include "lua/behaviours/LuaMouseBehaviour.h"
#include "lua/behaviours/LuaPhysicsBehaviour.h"
#include "lua/bt/LuaBTreeActions.h"
#include "engine/app/Resources.h"
#include "engine/core/Player.h"
#include "engine/ui/ScrollRect.h"
#include "scene/AreaIndicator.h"
#include "scene/AreaIndicatorMgr.h"
#include "scene/BindVisible.h"
#include "scene/BuildSign.h"
#include "scene/CircleGuidance.h"
#include "scene/DragAndPoint.h"
#include "scene/FollowMask.h"
#include "scene/GuidanceEventPenetrate.h"
#include "scene/RectGuidance.h"
#include "scene/RolePosIndctr.h"
#include "scene/Rotate.h"
#include "scene/RotateTask.h"
#include "scene/RubbishIndicator.h"
#include "scene/WaitBuildSign.h"
#include "sdk/FacebookSDK.h"
#include "sdk/SDKMgr.h"
#include "timer/Timer.h"
#include "lua/behaviours/LuaUIBase.h"
#include "ui/BackgroundAdaptation.h"
#include "ui/ClickClosePanel.h"
#include "ui/UIAudioMgr.h"
#include "ui/UICompatibility.h"
#include "ui/UIEventListener.h"
#include "ui/UIMgr.h"
#include "update_screen/UpdatePanel.h"
#include "update_screen/UpdateTipsPanel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace {

using Json = nlohmann::ordered_json;

// A reference field: the path of an object relative to the template's root whose component of
// type C the field holds (absent when the path or the component is missing).
template <class T, class C>
std::function<void(T&, const Json&, const engine::FieldContext&)> RefField(engine::Ref<C> T::*member) {
  // The member pointer is captured by value, so the returned reader stays valid after this call. A
  // value that is not a string also gives an empty reference, never an error.
  return [member](T& c, const Json& v, const engine::FieldContext& ctx) {
    engine::SceneObject* o = v.is_string() ? ctx.Resolve(v.get<std::string>()) : nullptr;
    c.*member = engine::Ref<C>(o ? o->GetComponent<C>() : nullptr);
  };
}

// The settings every Lua behaviour shares: "luaFile", "loadFromResource", the message flags, and
// the injections: [{"name": "okButton", "value": "Panel/OK"}] (an object path relative to the
// template's root) and [{"name": "caption", "value": "title"}].
template <class T>
void RegisterLuaBehaviour(engine::ComponentTypeBuilder<T> b) {
  // LuaBehaviour is named here instead of T, so the same settings list is asked for whichever
  // behaviour is being registered.
  b.template Fields<LuaBehaviour>()
      .Field("injections",
             [](T& c, const Json& v, const engine::FieldContext& ctx) {
               // Clearing first makes a second application of the field replace the list instead
               // of appending to it.
               c.injections.clear();
               for (const Json& e : v) {
                 auto in = std::make_shared<Injection>();
                 in->name = e.value("name", std::string());
                 // An entry whose value is missing or not a string is still pushed, with its name
                 // and a default reference, so the list keeps one item per array element, in the
                 // array's order.
                 if (auto it = e.find("value"); it != e.end() && it->is_string())
                   in->value = engine::Ref<engine::SceneObject>(ctx.Resolve(it->get<std::string>()));
                 c.injections.push_back(std::move(in));
               }
             })
      .Field("injectionsParams", [](T& c, const Json& v, const engine::FieldContext&) {
        c.injectionsParams.clear();
        for (const Json& e : v) {
          auto p = std::make_shared<InjectionParam>();
          // A missing key gives an empty string, but a key that holds another JSON type makes
          // value() throw, so a number must be written as text, "5" and not 5.
          p->name = e.value("name", std::string());
          p->value = e.value("value", std::string());
          c.injectionsParams.push_back(std::move(p));
        }
      });
}

// A component of type C on the object at a template-relative path (null: none).
template <class C>
engine::Ref<C> ComponentAt(const Json& v, const engine::FieldContext& ctx) {
  // Only JSON null means no reference. Anything else has to be a string, as get<std::string>()
  // throws for other types, and a wrong path or a missing component raises an error that quotes
  // the path.
  if (v.is_null()) return {};
  engine::SceneObject* o = ctx.Resolve(v.get<std::string>());
  if (!o) throw std::runtime_error("no object at \"" + v.get<std::string>() + "\"");
  C* c = o->template GetComponent<C>();
  if (!c) throw std::runtime_error("\"" + v.get<std::string>() + "\" has no " + std::string(C::kTypeName));
  return engine::Ref<C>(c);
}

void RegisterSceneComponents(engine::TypeRegistry& r) {
  r.Register<GuidanceEventPenetrate>();
  r.Register<CircleGuidance>();
  r.Register<RectGuidance>();
  r.Register<FollowMask>().Field("target", [](FollowMask& f, const Json& v, const engine::FieldContext& ctx) {
    // Null clears the target. A path that resolves to nothing is stored as an empty reference too,
    // without the error ComponentAt would raise.
    f.target = engine::Ref<engine::SceneObject>(v.is_null() ? nullptr : ctx.Resolve(v.get<std::string>()));
  });
  r.Register<AreaIndicator>().Fields().Field("areaType", [](AreaIndicator& a, const Json& v, const engine::FieldContext&) {
    // The position in this table is cast straight to AreaType, so its order must follow the enum's
    // values: "Build" is found at index 2 and becomes static_cast<AreaType>(2). A new area type
    // needs its name at the matching index and a higher loop bound below.
    static const char* const names[] = {"School", "Area", "Build", "Device"};
    if (v.is_number_integer()) {
      a.areaType = static_cast<AreaType>(v.get<int32_t>());
      return;
    }
    for (int i = 0; i < 4; ++i)
      if (v.get<std::string>() == names[i]) {
        a.areaType = static_cast<AreaType>(i);
        return;
      }
    // Reached by a string that matches no name; a value that is neither an integer nor a string
    // has already thrown in the loop's get<std::string>().
    throw std::runtime_error("unknown area type " + v.dump());
  });
  r.Register<AreaIndicatorMgr>();
  r.Register<RolePosIndctr>();
  r.Register<BuildSign>().Fields();
  r.Register<WaitBuildSign>().Fields();
  r.Register<RubbishIndicator>().Fields();
  // "UE": [{"target": "Path/To/Object", "method": "OnPress", "argument": "text"}]: each press
  // sends the message to that object.
  r.Register<DragAndPoint>()
      .Field("anotherScrollRect",
             [](DragAndPoint& d, const Json& v, const engine::FieldContext& ctx) {
               d.anotherScrollRect = ComponentAt<engine::ScrollRect>(v, ctx);
             })
      .Field("UE", [](DragAndPoint& d, const Json& v, const engine::FieldContext& ctx) {
        // The old handlers go first, so applying the field again does not make one press send its
        // messages twice.
        d.UE.Clear();
        for (const Json& e : v) {
          engine::SceneObject* o = ctx.Resolve(e.value("target", std::string()));
          if (!o) throw std::runtime_error("no object at \"" + e.value("target", std::string()) + "\"");
          engine::Ref<engine::SceneObject> target(o);
          const std::string method = e.value("method", std::string());
          const std::string argument = e.value("argument", std::string());
          // The closure holds a Ref and its own copies of the strings, because it outlives both
          // this loop and the JSON. The target is looked up again at each press, and nothing is
          // sent when the reference has become empty.
          d.UE.Add([target, method, argument] {
            if (engine::SceneObject* t = target.get()) t->SendMessage(method, argument);
          });
        }
      });
  r.Register<BindVisible>().Field("ldb", [](BindVisible& b, const Json& v, const engine::FieldContext& ctx) {
    b.ldb = ComponentAt<LuaDynamicBehaviour>(v, ctx);
  });
  r.Register<Rotate>();
  // "behaviorTree": the built-in resource holding the tree document.
  r.Register<RotateTask>().Field("behaviorTree", [](RotateTask& t, const Json& v, const engine::FieldContext&) {
    const std::string name = v.get<std::string>();
    // The tree's text is loaded while the field is applied, so a wrong resource name fails at that
    // point and not when the task first runs. The text is then moved into an asset that carries
    // the same name.
    auto text = engine::Player::Current().resources().LoadText(name);
    if (!text) throw std::runtime_error("no built-in resource " + name);
    t.behaviorTree = std::make_shared<engine::TextAsset>(name, std::move(*text));
  });
}

}  // namespace

// The static flag makes concurrent callers wait until the first has finished, so a type is never
// registered twice. If the body throws, call_once leaves the flag unset and the next call starts
// again from the top.
void RegisterClientTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    engine::RegisterEngineTypes();
    auto& r = engine::TypeRegistry::Global();
    r.Register<Main>().Fields();
    r.Register<Timer>();
    r.Register<UIAudioMgr>();
    r.Register<LuaVM>();
    r.Register<AssetsManager::AssetsMgr>();
    r.Register<UIMgr>();
    RegisterLuaBehaviour(r.Register<LuaBehaviour>());
    RegisterLuaBehaviour(r.Register<LuaBaseBehaviour>());
    RegisterLuaBehaviour(r.Register<LuaMouseBehaviour>());
    RegisterLuaBehaviour(r.Register<LuaPhysicsBehaviour>());
    RegisterLuaBehaviour(r.Register<LuaApplicationBehaviour>());
    RegisterLuaBehaviour(r.Register<Game>());
    // Made at run time (a template, AddComponent), a localisation behaviour is as authored; its
    // default set-up (Reset) belongs to the authoring of content.
    RegisterLuaBehaviour(r.Register<LuaLocalizationBehaviour>());
    // This type does not pass through RegisterLuaBehaviour, so the shared settings and injections
    // are not attached to it here.
    r.Register<LuaDynamicBehaviour>();
    RegisterLuaBehaviour(r.Register<LuaUIBase>());
    RegisterLuaBehaviour(r.Register<UpdateTipsPanel>());
    {
      // The builder is kept because two sets of fields go onto one type: the shared Lua settings,
      // added through a copy passed by value, and then the panel's own widgets.
      auto b = r.Register<UpdatePanel>();
      RegisterLuaBehaviour(b);
      // These readers accept missing widgets, so a panel template may leave some out; code that
      // uses the members has to expect empty references.
      b.Field("processSlider", RefField<UpdatePanel, engine::Slider>(&UpdatePanel::processSlider))
          .Field("processText", RefField<UpdatePanel, engine::Text>(&UpdatePanel::processText))
          .Field("fakerTip", RefField<UpdatePanel, engine::Text>(&UpdatePanel::fakerTip))
          .Field("tipContent", RefField<UpdatePanel, engine::Text>(&UpdatePanel::tipContent))
          .Field("appVersion", RefField<UpdatePanel, engine::Text>(&UpdatePanel::appVersion))
          .Field("resVersion", RefField<UpdatePanel, engine::Text>(&UpdatePanel::resVersion))
          .Field("loading", [](UpdatePanel& c, const Json& v, const engine::FieldContext& ctx) {
            // Follows RefField's rule for values that are not strings, but keeps the object
            // itself, so no component is looked up.
            c.loading = engine::Ref<engine::SceneObject>(v.is_string() ? ctx.Resolve(v.get<std::string>()) : nullptr);
          });
    }
    r.Register<UIEventListener>().Fields();
    r.Register<ClickClosePanel>().Fields();
    r.Register<BackgroundAdaptation>();
    r.Register<UICompatibility>();
    r.Register<SDKMgr>().Fields();
    r.Register<FacebookSDK>();
    LuaBTreeActions::RegisterTaskType();
    RegisterSceneComponents(r);
    r.Register<TCPNetworkMgr>();
    r.Register<NetworkMgr>();
    r.Register<AssetsManager::AssetsUpdate::NetworkUtility>().Fields();
  });
}
