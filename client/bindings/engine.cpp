// The platform classes that scripts use, under the table `engine`: engine.SceneObject,
// engine.Component, engine.Transform, engine.Vector2/Vector3, engine.Time, engine.Application,
// engine.Log, engine.Preferences, engine.Camera, colliders, engine.Renderer, engine.Asset.
#include <optional>
#include <string>

#include "bindings/Bindings.h"
#include "engine/app/Application.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/Asset.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/SceneLoader.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/Component.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/SceneSearch.h"
#include "engine/core/Transform.h"
#include "engine/lua/Lua.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/Collision.h"
#include "engine/world/Renderer.h"

namespace bindings {
namespace {

using engine::Player;

// Static classes of the platform, bound by a tag type.
struct TimeApi {};
// Like TimeApi, an empty type used as a template argument and not instantiated here. Each static
// class gets a tag of its own, so env.Class registers them as separate types.
struct ApplicationApi {};
struct PreferencesApi {};

// Looks the player up at the moment of the call. The lambdas below call it when a script runs
// them, so they act on the player current at that time and not on one captured while binding.
Player& P() { return Player::Current(); }

// The coordinates are exposed through small getters and setters that read or write one component
// of the vector the script holds.
void BindVectors(engine::lua::LuaEnv& env) {
  env.Class<glm::vec2>("engine.Vector2")
      .Constructor<>()
      .Constructor<float, float>({"x", "y"})
      .Property("x", [](const glm::vec2& v) { return v.x; }, [](glm::vec2& v, float x) { v.x = x; })
      .Property("y", [](const glm::vec2& v) { return v.y; }, [](glm::vec2& v, float y) { v.y = y; });
  // magnitude is computed on each read and has no setter: (3, 4, 0) gives 5. Distance is the
  // length of the difference of its two arguments, so (1, 2, 3) and (1, 2, 8) are 5 apart.
  env.Class<glm::vec3>("engine.Vector3")
      .Constructor<>()
      .Constructor<float, float, float>({"x", "y", "z"})
      .Property("x", [](const glm::vec3& v) { return v.x; }, [](glm::vec3& v, float x) { v.x = x; })
      .Property("y", [](const glm::vec3& v) { return v.y; }, [](glm::vec3& v, float y) { v.y = y; })
      .Property("z", [](const glm::vec3& v) { return v.z; }, [](glm::vec3& v, float z) { v.z = z; })
      .Property("magnitude", [](const glm::vec3& v) { return glm::length(v); })
      .Static("Distance", [](const glm::vec3& a, const glm::vec3& b) { return glm::distance(a, b); }, {"a", "b"});
}

// Base classes come first: Object, then SceneObject and Component, which name it as their base,
// then Transform on top of Component. A new type added here belongs after the one it derives from.
void BindScene(engine::lua::LuaEnv& env) {
  using engine::Component;
  using engine::Object;
  using engine::SceneObject;
  using engine::Transform;
  // The two destroy calls are static and hand the object to the current player, so C++ decides how
  // it is taken out of the scene. A script that keeps its variable afterwards still holds a
  // reference to an object it has given up.
  env.Class<Object>("engine.Object")
      .Property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.setName(std::move(n)); })
      .Method("GetInstanceID", &Object::instanceId)
      .Static("Destroy", [](Object* o) { P().Destroy(o); }, {"o"})
      .Static("DestroyImmediate", [](Object* o) { P().DestroyImmediate(o); }, {"o"});
  // An object made without a name is called "New Object". transform yields the address of the
  // object's own transform, so changes made through it reach the scene. parent has a getter only;
  // SetParent is the way to move an object. GetChild counts from 0, unlike Lua sequences, and
  // checks its range: with three children, index 2 is the last and index 3 gives null. A loop over
  // the children therefore runs from 0 to childCount - 1.
  env.Class<SceneObject>("engine.SceneObject")
      .Doc("An object of the scene with its components and children")
      .Base<Object>()
      .Factory([](std::optional<std::string> name) { return SceneObject::Create(name.value_or("New Object")); }, {"name"})
      .Property("transform", [](const SceneObject& o) { return &o.transform(); })
      .Property("layer", &SceneObject::layer, &SceneObject::setLayer)
      .Property("tag", [](const SceneObject& o) { return o.tag(); }, [](SceneObject& o, std::string t) { o.setTag(std::move(t)); })
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Property("parent", &SceneObject::parent)
      .Method("SetActive", &SceneObject::SetActive, {"active"})
      .Method("SetParent", [](SceneObject& o, SceneObject* parent, std::optional<bool> stays) {
        // An omitted stays counts as true, so SetParent(p) and SetParent(p, true) are the same
        // call. A script has to pass false explicitly to get the other behaviour.
        o.SetParent(parent, stays.value_or(true));
      }, {"parent", "stays"})
      .Method("Find", [](const SceneObject& o, const std::string& path) { return o.Find(path); }, {"path"})
      .Method("GetComponent", [](const SceneObject& o, const std::string& type) { return o.GetComponentByName(type); }, {"type"})
      .Method("AddComponent", [](SceneObject& o, const std::string& type) { return o.AddComponent(std::string_view(type)); }, {"type"})
      .Method("SendMessage", [](SceneObject& o, const std::string& method, std::optional<std::string> arg) {
        // The receiver gets a text in each case: a missing argument becomes an empty one, so it
        // cannot tell the two apart.
        return o.SendMessage(method, arg.value_or(std::string()));
      }, {"method", "arg"})
      .Property("childCount", [](const SceneObject& o) { return o.children().size(); })
      .Method("GetChild", [](const SceneObject& o, size_t index) -> SceneObject* {
        // Index 0 first, as the engine counts children.
        return index < o.children().size() ? o.children()[index].get() : nullptr;
      }, {"index"});
  // The search is a free function that takes the player explicitly, so it looks in the scene
  // objects of the player current at the call.
  env.Function("engine.FindSceneObject", [](const std::string& nameOrPath) { return engine::FindSceneObject(P(), nameOrPath); }, {"nameOrPath"});
  // gameObject and transform return addresses of the live objects, not copies. typeName is turned
  // into a std::string, so the script owns its text.
  env.Class<Component>("engine.Component")
      .Base<Object>()
      .Property("gameObject", [](const Component& c) { return &c.gameObject(); })
      .Property("transform", [](const Component& c) { return &c.transform(); })
      .Property("enabled", &Component::enabled, &Component::setEnabled)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Property("typeName", [](const Component& c) { return std::string(c.typeName()); })
      .Method("GetComponent", [](const Component& c, const std::string& type) {
        // The lookup is passed to the owning scene object, so a script holding one component can
        // reach the others on the same object without going through gameObject.
        return c.gameObject().GetComponentByName(type);
      }, {"type"});
  // The getters of localPosition and localScale return copies. Writing t.localPosition.x = 5
  // therefore changes a temporary vector and leaves the transform where it was; a script has to
  // read the vector, change it and assign it back whole. The setters replace all three components
  // at once.
  env.Class<Transform>("engine.Transform")
      .Base<Component>()
      .Property("position", &Transform::position, &Transform::setPosition)
      .Property("rotation", [](const Transform& t) {
        // Works from the quaternion that Transform::rotation returns. The property has no setter,
        // so scripts turn an object through eulerAngles or localEulerAngles.
        const glm::quat q = t.rotation();
        // glm gives the angles in radians, in the order x, y, z, and scripts get degrees: a
        // quarter turn about x is about (1.5708, 0, 0) and comes out as about (90, 0, 0).
        // localEulerAngles below reads the same way and writes by the reverse path, degrees to
        // radians to quaternion. The quaternion does not keep the triple it came from: writing (0,
        // 120, 0) reads back as about (180, 60, 180), the same rotation in other angles. Scripts
        // should not add to a value read back and expect a steady turn.
        return glm::vec3(glm::degrees(glm::eulerAngles(q)));
      })
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles)
      .Property("localPosition", [](const Transform& t) { return t.localPosition; },
                [](Transform& t, const glm::vec3& v) { t.localPosition = v; })
      .Property("localScale", [](const Transform& t) { return t.localScale; },
                [](Transform& t, const glm::vec3& v) { t.localScale = v; })
      .Property("localEulerAngles", [](const Transform& t) { return glm::vec3(glm::degrees(glm::eulerAngles(t.localRotation))); },
                [](Transform& t, const glm::vec3& degrees) { t.localRotation = glm::quat(glm::radians(degrees)); })
      .Property("lossyScale", &Transform::lossyScale)
      .Property("parent", &Transform::parent)
      .Property("childCount", &Transform::childCount)
      .Method("GetChild", &Transform::GetChild, {"index"})
      .Method("SetParent", [](Transform& t, Transform* parent, std::optional<bool> stays) {
        // The same default as for scene objects, but the parent here is a Transform and not a
        // SceneObject.
        t.SetParent(parent, stays.value_or(true));
      }, {"parent", "stays"})
      .Method("TransformPoint", &Transform::TransformPoint, {"localPoint"})
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint, {"world"});
}

// Everything bound here is static, and apart from the enums and the log functions it goes through
// P(). No service pointer is stored, so the bindings hold nothing that could outlast a player.
void BindPlatform(engine::lua::LuaEnv& env) {
  // Of the clock values only fixedDeltaTime and timeScale can be set, and both setters write to
  // the current player's clock. The rest are getters, so assigning to deltaTime is not a way to
  // slow the game down; timeScale is.
  env.Class<TimeApi>("engine.Time")
      .StaticProperty("time", [] { return P().time().time(); })
      .StaticProperty("deltaTime", [] { return P().time().deltaTime(); })
      .StaticProperty("unscaledTime", [] { return P().time().unscaledTime(); })
      .StaticProperty("unscaledDeltaTime", [] { return P().time().unscaledDeltaTime(); })
      .StaticProperty("realtimeSinceStartup", [] { return P().time().realtimeSinceStartup(); })
      .StaticProperty("frameCount", [] { return P().time().frameCount(); })
      .StaticProperty("fixedDeltaTime", [] { return P().time().fixedDeltaTime(); },
                      [](double dt) { P().time().setFixedDeltaTime(dt); })
      .StaticProperty("timeScale", [] { return P().time().timeScale(); }, [](double s) { P().time().setTimeScale(s); });
  // platform and runtimePlatform are read from the same call but differ in type: compare the first
  // with a text such as "Android" and the second with engine.RuntimePlatform.Android. The paths
  // are asked for on each read and are not cached here.
  env.Class<ApplicationApi>("engine.Application")
      // The platform's name ("Android"); runtimePlatform is its engine.RuntimePlatform value.
      .StaticProperty("platform", [] { return std::string(engine::RuntimePlatformName(P().application().platform())); })
      .StaticProperty("runtimePlatform", [] { return P().application().platform(); })
      .StaticProperty("dataPath", [] { return P().application().dataPath(); })
      .StaticProperty("persistentDataPath", [] { return P().application().persistentDataPath(); })
      .StaticProperty("temporaryCachePath", [] { return P().application().temporaryCachePath(); })
      .StaticProperty("streamingAssetsPath", [] { return P().application().streamingAssetsPath(); })
      .StaticProperty("internetReachability", [] { return P().application().internetReachability(); })
      .Static("OpenURL", [](const std::string& url) { P().application().OpenURL(url); }, {"url"})
      .Static("Quit", [] { P().application().Quit(); });
  // Names and values are paired by hand. A swapped pair would still compile and would make scripts
  // take one platform for another, so check both halves when adding an entry.
  env.Enum<engine::RuntimePlatform>("engine.RuntimePlatform", {{"OSXEditor", engine::RuntimePlatform::OSXEditor},
                                                               {"OSXPlayer", engine::RuntimePlatform::OSXPlayer},
                                                               {"WindowsPlayer", engine::RuntimePlatform::WindowsPlayer},
                                                               {"WindowsEditor", engine::RuntimePlatform::WindowsEditor},
                                                               {"IPhonePlayer", engine::RuntimePlatform::IPhonePlayer},
                                                               {"Android", engine::RuntimePlatform::Android},
                                                               {"LinuxPlayer", engine::RuntimePlatform::LinuxPlayer},
                                                               {"LinuxEditor", engine::RuntimePlatform::LinuxEditor},
                                                               {"WebGLPlayer", engine::RuntimePlatform::WebGLPlayer}});
  env.Enum<engine::NetworkReachability>(
      "engine.NetworkReachability",
      {{"NotReachable", engine::NetworkReachability::NotReachable},
       {"ReachableViaCarrierDataNetwork", engine::NetworkReachability::ReachableViaCarrierDataNetwork},
       {"ReachableViaLocalAreaNetwork", engine::NetworkReachability::ReachableViaLocalAreaNetwork}});
  // The lambda narrows the call to a single text, so a script has to build the whole message
  // before it logs. The three levels have the same shape and differ only in the function they
  // reach.
  env.Function("engine.Log.Info", [](const std::string& text) { engine::Log::Info(text); }, {"text"});
  env.Function("engine.Log.Warning", [](const std::string& text) { engine::Log::Warning(text); }, {"text"});
  env.Function("engine.Log.Error", [](const std::string& text) { engine::Log::Error(text); }, {"text"});
  // The numeric getters take an optional default and pass 0 when the script gives none, so a
  // result of 0 does not show whether the key exists; HasKey does. Integers are 32-bit on the C++
  // side, so larger Lua integers do not belong in SetInt. The setters do not call Save themselves,
  // which is why it is bound as a separate step for scripts.
  env.Class<PreferencesApi>("engine.Preferences")
      .Doc("Saved key-value preferences")
      .Static("SetInt", [](const std::string& k, int32_t v) { P().preferences().SetInt(k, v); }, {"k", "v"})
      .Static("GetInt", [](const std::string& k, std::optional<int32_t> d) { return P().preferences().GetInt(k, d.value_or(0)); }, {"k", "d"})
      .Static("SetFloat", [](const std::string& k, float v) { P().preferences().SetFloat(k, v); }, {"k", "v"})
      .Static("GetFloat",
              [](const std::string& k, std::optional<float> d) { return P().preferences().GetFloat(k, d.value_or(0.0f)); }, {"k", "d"})
      .Static("SetString", [](const std::string& k, const std::string& v) { P().preferences().SetString(k, v); }, {"k", "v"})
      .Static("GetString", [](const std::string& k, std::optional<std::string> d) {
        // As with the numbers, a missing default is filled in here, with an empty text, so the
        // engine's getter receives one in each case.
        return P().preferences().GetString(k, d.value_or(std::string()));
      }, {"k", "d"})
      .Static("HasKey", [](const std::string& k) { return P().preferences().HasKey(k); }, {"k"})
      .Static("DeleteKey", [](const std::string& k) { P().preferences().DeleteKey(k); }, {"k"})
      .Static("DeleteAll", [] { P().preferences().DeleteAll(); })
      .Static("Save", [] { P().preferences().Save(); });
}

// Base classes are registered before the types built on them: Collider before BoxCollider,
// Collider2D before BoxCollider2D. Component itself comes from BindScene, which BindEngine runs
// earlier.
void BindWorld(engine::lua::LuaEnv& env) {
  using namespace engine;
  env.Class<Ray>("engine.Ray")
      .Constructor<>()
      .Field("origin", &Ray::origin)
      .Field("direction", &Ray::direction)
      .Method("GetPoint", &Ray::GetPoint, {"distance"});
  // main is looked up through Camera::main() on each read, so a script that keeps the result in a
  // variable does not follow a later change of the main camera.
  engine::lua::BindFields<Camera>(env.Class<Camera>("engine.Camera").Base<Component>())
      .StaticProperty("main", [] { return Camera::main(); })
      .Property("aspect", &Camera::aspect)
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay, {"screenPoint"});
  // The collider classes have no hand-bound members. What scripts see of them comes from
  // BindFields and from the base class.
  engine::lua::BindFields<Collider>(env.Class<Collider>("engine.Collider").Base<Component>());
  engine::lua::BindFields<BoxCollider>(env.Class<BoxCollider>("engine.BoxCollider").Base<Collider>());
  // The 2D colliders form a family of their own under Component. Collider2D does not derive from
  // Collider here, so neither can stand in for the other in a script.
  engine::lua::BindFields<Collider2D>(env.Class<Collider2D>("engine.Collider2D").Base<Component>());
  engine::lua::BindFields<BoxCollider2D>(env.Class<BoxCollider2D>("engine.BoxCollider2D").Base<Collider2D>());
  // The members are handles, and get() turns each into the raw pointer that Lua receives. The
  // script owns none of these objects, so it should not count on them after they are destroyed.
  env.Class<Collision>("engine.Collision")
      .Property("collider", [](const Collision& c) { return c.collider.get(); })
      .Property("gameObject", [](const Collision& c) { return c.gameObject.get(); })
      .Property("transform", [](const Collision& c) { return c.transform.get(); });
  // Carries otherCollider as well, which the 3D collision above does not have.
  env.Class<Collision2D>("engine.Collision2D")
      .Property("collider", [](const Collision2D& c) { return c.collider.get(); })
      .Property("otherCollider", [](const Collision2D& c) { return c.otherCollider.get(); })
      .Property("gameObject", [](const Collision2D& c) { return c.gameObject.get(); })
      .Property("transform", [](const Collision2D& c) { return c.transform.get(); });
  // isVisible has no setter, so a script changes visibility through SetVisible and not by
  // assignment.
  env.Class<Renderer>("engine.Renderer")
      .Base<Component>()
      .Property("isVisible", &Renderer::isVisible)
      .Method("SetVisible", &Renderer::SetVisible, {"visible"});
}

// Registers the kinds and the concrete asset classes, then the Asset handle whose properties
// return those classes. ObjectTemplate has to be in place by the end, because the Lua chunk that
// BindEngine runs next adds a function to it.
void BindAssets(engine::lua::LuaEnv& env) {
  using engine::Asset;
  using engine::AssetKind;
  // Five of these seven kinds have a typed property on the Asset handle below. Scene and Manifest
  // have none, so for them a script can read the kind and name but gets no object.
  env.Enum<AssetKind>("engine.AssetKind", {{"Template", AssetKind::Template},
                                           {"Text", AssetKind::Text},
                                           {"AudioClip", AssetKind::AudioClip},
                                           {"AnimationClip", AssetKind::AnimationClip},
                                           {"Texture", AssetKind::Texture},
                                           {"Scene", AssetKind::Scene},
                                           {"Manifest", AssetKind::Manifest}});
  env.Enum<engine::LoadSceneMode>("engine.LoadSceneMode", {{"Single", engine::LoadSceneMode::Single},
                                                           {"Additive", engine::LoadSceneMode::Additive}});
  env.Class<engine::ObjectTemplate>("engine.ObjectTemplate")
      .Doc("A template of scene objects (JSON), instantiated under a parent")
      // A template from its JSON text (the format of the template files); nil, with a logged
      // error, when the text is not a template. `FromTable` (below) takes the same as a Lua table.
      .Static("Parse", [](const std::string& name, const std::string& text) {
        // FromTable ends in this same function, so templates written as text and as Lua tables
        // pass through one parser and fail in the same way.
        return engine::ObjectTemplate::Parse(name, text);
      }, {"name", "text"})
      .Property("name", &engine::ObjectTemplate::name)
      // A new instance under parent (null: a root of the active scene).
      .Method("Instantiate", [](const engine::ObjectTemplate& t, engine::SceneObject* parent) {
        // Only the raw pointer leaves the lambda, and whatever Instantiate returned ends with this
        // statement. The script therefore gets a reference to the instance without owning it.
        return t.Instantiate(parent).get();
      }, {"parent"});
  // This class and the three after it offer getters and no constructor, so scripts can read texts,
  // clips and textures but cannot make or alter them here.
  env.Class<engine::TextAsset>("engine.TextAsset")
      .Property("name", &engine::TextAsset::name)
      .Property("text", &engine::TextAsset::text);
  env.Class<engine::AudioClip>("engine.AudioClip")
      .Property("name", &engine::AudioClip::name)
      .Property("length", &engine::AudioClip::length)
      .Property("channels", &engine::AudioClip::channels)
      .Property("frequency", &engine::AudioClip::frequency)
      .Property("samples", &engine::AudioClip::samples);
  env.Class<engine::AnimationClip>("engine.AnimationClip")
      .Property("name", &engine::AnimationClip::name)
      .Property("length", &engine::AnimationClip::length)
      .Property("loop", &engine::AnimationClip::loop);
  env.Class<engine::Texture2D>("engine.Texture2D")
      .Property("name", &engine::Texture2D::name)
      .Property("width", &engine::Texture2D::width)
      .Property("height", &engine::Texture2D::height);
  // An asset handle: reads as empty (IsValid false, text nil) once its bundle dropped it.
  env.Class<Asset>("engine.Asset")
      .Property("name", [](const Asset& a) { return a ? std::optional<std::string>(a.name()) : std::nullopt; })
      .Property("kind", [](const Asset& a) { return a ? std::optional<AssetKind>(a.kind()) : std::nullopt; })
      .Property("text", [](const Asset& a) -> std::optional<std::string> {
        // As gives null both for an asset of another kind and for an empty handle, so one test
        // covers the two. The declared return type is needed because the two return statements
        // have different types.
        if (auto t = a.As<engine::TextAsset>()) return t->text();
        return std::nullopt;
      })
      .Method("IsValid", [](const Asset& a) { return static_cast<bool>(a); })
      // The object behind the handle, by its kind (nil for another kind and for an empty handle).
      .Property("template", [](const Asset& a) { return a.As<engine::ObjectTemplate>(); })
      .Property("textAsset", [](const Asset& a) { return a.As<engine::TextAsset>(); })
      .Property("audioClip", [](const Asset& a) { return a.As<engine::AudioClip>(); })
      .Property("animationClip", [](const Asset& a) { return a.As<engine::AnimationClip>(); })
      .Property("texture", [](const Asset& a) { return a.As<engine::Texture2D>(); })
      // An instance of a template asset under parent (null: a root of the active scene).
      .Method("Instantiate", [](const Asset& a, engine::SceneObject* parent) -> engine::SceneObject* {
        // Keeps the result of As in a local, so the test and the call below work on the same
        // template and the handle is not asked twice.
        auto tpl = a.As<engine::ObjectTemplate>();
        // An empty handle ends here too, as does an asset of another kind. The template property
        // answers nil in those cases; here the script gets an error at the call itself, and not a
        // nil that fails somewhere later.
        if (!tpl) throw std::runtime_error("the asset is not an object template");
        return tpl->Instantiate(parent).get();
      }, {"parent"});
}

}  // namespace

// `engine.ObjectTemplate.FromTable(name, t)`: a template written as a Lua table of the same shape
// as a template file ({ name = "Panel", components = { { type = "Image", fields = {...} } },
// children = {...} }), so a script author can make a panel without the content tool. The table
// becomes the template's JSON text: a table whose keys are 1..n is a list, any other an object
// (an empty table is an empty object, which reads as no components or children).
constexpr const char* kTemplateFromTable = R"(
local ObjectTemplate = engine.ObjectTemplate
local function text(s)
  return '"' .. s:gsub('[%c"\\]', function(c) return string.format('\\u%04x', c:byte()) end) .. '"'
end
local function encode(v, out, depth)
  if depth > 128 then error('the template table is nested more than 128 deep', 0) end
  local t = type(v)
  if t == 'table' then
    local n, list = #v, #v > 0
    if list then
      for k in pairs(v) do
        if math.type(k) ~= 'integer' or k < 1 or k > n then list = false break end
      end
    end
    if list then
      out[#out + 1] = '['
      for i = 1, n do
        if i > 1 then out[#out + 1] = ',' end
        encode(v[i], out, depth + 1)
      end
      out[#out + 1] = ']'
    else
      local keys = {}
      for k in pairs(v) do
        if type(k) ~= 'string' then error('a template table has text keys or is a list, not a ' .. type(k) .. ' key', 0) end
        keys[#keys + 1] = k
      end
      table.sort(keys)
      out[#out + 1] = '{'
      for i, k in ipairs(keys) do
        if i > 1 then out[#out + 1] = ',' end
        out[#out + 1] = text(k)
        out[#out + 1] = ':'
        encode(v[k], out, depth + 1)
      end
      out[#out + 1] = '}'
    end
  elseif t == 'string' then
    out[#out + 1] = text(v)
  elseif t == 'number' then
    if v ~= v or v == math.huge or v == -math.huge then error('a template holds finite numbers only', 0) end
    out[#out + 1] = math.type(v) == 'integer' and tostring(v) or string.format('%.17g', v)
  elseif t == 'boolean' then
    out[#out + 1] = tostring(v)
  else
    error('a template table cannot hold a ' .. t, 0)
  end
end
ObjectTemplate.FromTable = function(name, t)
  if type(t) ~= 'table' then error('ObjectTemplate.FromTable: a table expected, got ' .. type(t), 2) end
  local out = {}
  encode(t, out, 0)
  return ObjectTemplate.Parse(name, table.concat(out))
end
)";

// The order matters. BindScene registers Component before BindWorld names it as a base, and
// BindAssets registers ObjectTemplate before the Lua chunk below looks it up.
void BindEngine(engine::lua::LuaEnv& env) {
  BindVectors(env);
  BindScene(env);
  BindPlatform(env);
  BindWorld(env);
  BindAssets(env);
  // The chunk's first statement stores engine.ObjectTemplate in a local, so it must run after
  // BindAssets. Its encoder sorts the keys, so equal tables give equal text: { name = "P",
  // children = {} } becomes {"children":{},"name":"P"}. A mixed table such as { "a", x = 1 } is no
  // list because of x, and then fails on its key 1. The depth limit also stops a table that
  // contains itself, which would otherwise recurse without end. Floats are written with 17
  // significant digits, enough to read the same double back.
  env.DoString(kTemplateFromTable, "=engine.ObjectTemplate");
  // FromTable is written in Lua, so there is no C++ signature to take its argument names and types
  // from; they are stated here by hand. A change to the function's parameters in the chunk has to
  // be repeated in this declaration.
  env.DeclareFunction("engine.ObjectTemplate.FromTable", {"name: string", "t: table"}, "engine.ObjectTemplate",
                      "A template written as a Lua table of a template file's shape (name, components, children)");
}

}  // namespace bindings
