// Component types by name: a factory and field setters per type. Object templates, scene files
// and AddComponent("Name") from scripts all create components through it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetBundle;
class Component;
class SceneObject;

// What a field setter may resolve against: the root of the template being instantiated
// (references to other objects are paths relative to it).
struct FieldContext {
  SceneObject* root = nullptr;
  SceneObject* self = nullptr;
  // The bundle the template came from (null for built-in and hand-made templates): fields that
  // name assets look there first.
  std::shared_ptr<AssetBundle> bundle;
  SceneObject* Resolve(const std::string& relativePath) const;
};

using FieldSetter = std::function<void(Component&, const nlohmann::ordered_json&, const FieldContext&)>;

struct ComponentType {
  std::string name;
  std::function<std::shared_ptr<Component>()> create;
  std::map<std::string, FieldSetter, std::less<>> fields;
};

namespace detail {
template <class V>
void AssignFromJson(V& target, const nlohmann::ordered_json& value) {
  target = value.get<V>();
}
}  // namespace detail

template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType& type) : type_(type) {}

  // A field read straight from JSON (text, number, flag, lists of those).
  template <class V>
  ComponentTypeBuilder& Field(const std::string& name, V T::*member) {
    type_.fields[name] = [member](Component& c, const nlohmann::ordered_json& v, const FieldContext&) {
      detail::AssignFromJson(static_cast<T&>(c).*member, v);
    };
    return *this;
  }
  // A field with its own conversion.
  ComponentTypeBuilder& Field(const std::string& name,
                              std::function<void(T&, const nlohmann::ordered_json&, const FieldContext&)> set) {
    type_.fields[name] = [set = std::move(set)](Component& c, const nlohmann::ordered_json& v,
                                                const FieldContext& ctx) { set(static_cast<T&>(c), v, ctx); };
    return *this;
  }

 private:
  ComponentType& type_;
};

class TypeRegistry {
 public:
  // The registry of the process; the engine's own types are registered on first use.
  static TypeRegistry& Global();

  template <class T>
  ComponentTypeBuilder<T> Register(const std::string& name) {
    ComponentType& type = Add(name, [] { return std::shared_ptr<Component>(std::make_shared<T>()); });
    return ComponentTypeBuilder<T>(type);
  }
  template <class T>
  ComponentTypeBuilder<T> Register() {
    return Register<T>(std::string(T::kTypeName));
  }

  const ComponentType* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  TypeRegistry() = default;
  ComponentType& Add(const std::string& name, std::function<std::shared_ptr<Component>()> create);
  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> types_;
};

}  // namespace engine
