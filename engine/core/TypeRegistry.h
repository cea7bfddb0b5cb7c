// Component types by name: a factory and field setters per type. Object templates, scene files
// and AddComponent("Name") from scripts all create components through it.
#pragma once

#include <array>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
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
// Field values as templates write them: vectors as [x, y], [x, y, z] or [x, y, z, w]; anything
// else is refused with the value in the message.
glm::vec2 Vec2FromJson(const nlohmann::ordered_json& value);
glm::vec3 Vec3FromJson(const nlohmann::ordered_json& value);
glm::vec4 Vec4FromJson(const nlohmann::ordered_json& value);
// An enumeration's number, or the place of one of its names (a gap is ""); throws on anything else.
int EnumFromJson(const nlohmann::ordered_json& value, const std::string_view* names, size_t count);

template <class V>
void AssignFromJson(V& target, const nlohmann::ordered_json& value) {
  if constexpr (std::is_same_v<V, glm::vec2>)
    target = Vec2FromJson(value);
  else if constexpr (std::is_same_v<V, glm::vec3>)
    target = Vec3FromJson(value);
  else if constexpr (std::is_same_v<V, glm::vec4>)
    target = Vec4FromJson(value);
  else
    target = value.get<V>();
}
}  // namespace detail

// Names of an enumeration's values in order from 0, for fields that templates may write by name.
template <size_t N>
using EnumNames = std::array<std::string_view, N>;

template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType& type) : type_(type) {}

  // A field read straight from JSON (text, number, flag, vector, lists of those), declared by T or
  // by one of its bases.
  template <class V, class C>
    requires std::is_base_of_v<C, T>
  ComponentTypeBuilder& Field(const std::string& name, V C::*member) {
    type_.fields[name] = [member](Component& c, const nlohmann::ordered_json& v, const FieldContext&) {
      detail::AssignFromJson(static_cast<T&>(c).*member, v);
    };
    return *this;
  }
  // An enumeration field: its number or one of `names`.
  template <class E, class C, size_t N>
    requires std::is_base_of_v<C, T> && std::is_enum_v<E>
  ComponentTypeBuilder& Field(const std::string& name, E C::*member, const EnumNames<N>& names) {
    type_.fields[name] = [member, names](Component& c, const nlohmann::ordered_json& v, const FieldContext&) {
      static_cast<T&>(c).*member = static_cast<E>(detail::EnumFromJson(v, names.data(), N));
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
  // The fields that C (T or a base) lists once in its `Fields(v)`, the same list its script
  // binding reads.
  template <class C = T>
  ComponentTypeBuilder& Fields() {
    C::Fields(*this);
    return *this;
  }
  // The visitor side of `Fields(v)`: v(name, member) or v(name, member, names).
  template <class M, class... Names>
  void operator()(const char* name, M member, const Names&... names) {
    Field(name, member, names...);
  }

 private:
  ComponentType& type_;
};

class TypeRegistry {
 public:
  // The registry of the process. It starts empty: engine/EngineTypes registers the engine's own
  // types, the client its own on top.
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
