/*
 * Turns a JSON tree into scene objects in two passes and then places the result. Build recursively
 * creates objects, components and parent links while collecting the field blocks it meets;
 * InstantiateDetached applies those blocks once the whole tree exists. Instantiate hangs the
 * finished root under a parent or in the active scene. Values that cannot be converted and
 * excessive nesting throw, and InstantiateDetached turns the exception into a logged error and
 * null.
 */
#include "engine/assets/ObjectTemplate.h"

#include "engine/assets/AssetBundle.h"

#include <stdexcept>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/util/Json.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

// Holds pointers only: `fields` points into the template's own document and the others into the
// tree being built, so the list must not outlive one InstantiateDetached call.
struct PendingFields {
  Component* component;
  const ComponentType* type;
  const Json* fields;
  SceneObject* self;
};

// An array of the wrong length gives the fallback, but three elements that are not all numbers
// throw.
glm::vec3 Vec3(const Json& v, glm::vec3 fallback) {
  if (!v.is_array() || v.size() != 3) return fallback;
  return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

std::shared_ptr<SceneObject> Build(const Json& node, const std::string& templateName,
                                   std::vector<PendingFields>& pending, int depth) {
  // The root is built with depth 1, so level 64 still passes and level 65 throws.
  if (depth > ObjectTemplate::kMaxDepth)
    throw std::runtime_error("objects nest deeper than " + std::to_string(ObjectTemplate::kMaxDepth) + " levels");
  const std::string name = node.value("name", templateName);
  // Whether "rect" is present must be known before the object exists, because it is passed to its
  // creation.
  const Json* rect = node.contains("rect") ? &node["rect"] : nullptr;
  auto obj = SceneObject::CreateDetached(name, rect != nullptr);
  obj->setLayer(node.value("layer", 0));
  obj->setTag(node.value("tag", std::string("Untagged")));
  obj->SetActive(node.value("active", true));
  Transform& t = obj->transform();
  if (node.contains("position")) t.localPosition = Vec3(node["position"], t.localPosition);
  if (node.contains("scale")) t.localScale = Vec3(node["scale"], t.localScale);
  if (auto it = node.find("rotation"); it != node.end() && it->is_array() && it->size() == 4) {
    const Json& r = *it;
    // The file stores x, y, z, w while the glm constructor takes w first: [0, 0, 0, 1] becomes
    // quat(1, 0, 0, 0), the identity.
    t.localRotation = glm::quat(r[3].get<float>(), r[0].get<float>(), r[1].get<float>(), r[2].get<float>());
  }
  if (rect) {
    // Queued ahead of the object's components, so the rect fields are set before theirs.
    if (const ComponentType* rt = TypeRegistry::Global().Find(t.typeName()))
      pending.push_back({&t, rt, rect, obj.get()});
  }
  if (auto it = node.find("components"); it != node.end() && it->is_array()) {
    for (const Json& c : *it) {
      const std::string typeName = c.value("type", std::string());
      const ComponentType* type = TypeRegistry::Global().Find(typeName);
      if (!type) {
        Log::Error("Template {0}: unknown component type \"{1}\" on {2}", templateName, typeName, name);
        // An unknown type costs only this component; the rest of the object is still built.
        continue;
      }
      Component* comp = obj->AddComponent(type->create());
      comp->setEnabled(c.value("enabled", true));
      if (auto f = c.find("fields"); f != c.end() && f->is_object()) pending.push_back({comp, type, &*f, obj.get()});
    }
  }
  if (auto it = node.find("children"); it != node.end() && it->is_array()) {
    for (const Json& child : *it) {
      auto c = Build(child, templateName, pending, depth + 1);
      c->SetParent(obj.get(), false);
    }
  }
  return obj;
}

}  // namespace

ObjectTemplate::ObjectTemplate(std::string name, nlohmann::ordered_json root)
    : name_(std::move(name)), root_(std::move(root)) {}

std::shared_ptr<ObjectTemplate> ObjectTemplate::Parse(const std::string& name, std::string_view text) {
  std::string error;
  Json doc = json::ReadOrdered(text, &error);
  if (doc.is_discarded() || !doc.is_object()) {
    Log::Error("Template {0} is not a JSON object.{1}", name, error.empty() ? std::string() : " " + error);
    return nullptr;
  }
  return std::make_shared<ObjectTemplate>(name, std::move(doc));
}

std::shared_ptr<SceneObject> ObjectTemplate::InstantiateDetached() const {
  std::vector<PendingFields> pending;
  std::shared_ptr<SceneObject> root;
  try {
    root = Build(root_, name_, pending, 1);
    for (const auto& p : pending) {
      // The bundle is held weakly and locked for each block; the context gets null once the bundle
      // is gone.
      FieldContext ctx{root.get(), p.self, bundle_.lock()};
      for (const auto& [field, value] : p.fields->items()) {
        auto setter = p.type->fields.find(field);
        if (setter == p.type->fields.end()) {
          // An unknown field is skipped with a warning, whereas a setter that throws abandons the
          // whole instance.
          Log::Warning("Template {0}: {1} has no field \"{2}\"", name_, p.type->name, field);
          continue;
        }
        setter->second(*p.component, value, ctx);
      }
    }
  } catch (const std::exception& e) {
    Log::Error("Template {0} cannot be instantiated: {1}", name_, e.what());
    return nullptr;
  }
  return root;
}

std::shared_ptr<SceneObject> ObjectTemplate::Instantiate(SceneObject* parent) const {
  auto root = InstantiateDetached();
  if (!root) return nullptr;
  if (parent)
    root->SetParent(parent, false);
  else
    Player::Current().activeScene().AddRoot(root);
  return root;
}

}  // namespace engine
