/*
 * Maps component type names to factories and field setters, and turns template JSON into the
 * values those setters assign. Registration goes through Add, which hands its entry to a builder
 * to fill; later lookups by name use Find. Malformed values throw, while an unknown type name
 * gives null.
 */
#include "engine/core/TypeRegistry.h"

#include <stdexcept>

#include "engine/core/SceneObject.h"

namespace engine {

SceneObject* FieldContext::Resolve(const std::string& relativePath) const {
  return root ? root->Find(relativePath) : nullptr;
}

TypeRegistry& TypeRegistry::Global() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static TypeRegistry* registry = new TypeRegistry();
  return *registry;
}

namespace detail {

namespace {
template <int N>
glm::vec<N, float> VecFromJson(const nlohmann::ordered_json& v) {
  static constexpr const char* kShapes[] = {"", "", "[x, y]", "[x, y, z]", "[x, y, z, w]"};
  if (!v.is_array() || v.size() != N) throw std::runtime_error(std::string("expected ") + kShapes[N] + ", got " + v.dump());
  glm::vec<N, float> out;
  for (int i = 0; i < N; ++i) out[i] = v[static_cast<size_t>(i)].get<float>();
  return out;
}
}  // namespace

glm::vec2 Vec2FromJson(const nlohmann::ordered_json& v) { return VecFromJson<2>(v); }
glm::vec3 Vec3FromJson(const nlohmann::ordered_json& v) { return VecFromJson<3>(v); }
glm::vec4 Vec4FromJson(const nlohmann::ordered_json& v) { return VecFromJson<4>(v); }

int EnumFromJson(const nlohmann::ordered_json& v, const std::string_view* names, size_t count) {
  if (v.is_number_integer()) return v.get<int>();
  const std::string s = v.get<std::string>();
  // A gap never matches: with names {"A", "", "C"}, "C" gives 2 and "" throws.
  for (size_t i = 0; i < count; ++i)
    if (!names[i].empty() && names[i] == s) return static_cast<int>(i);
  throw std::runtime_error("unknown value \"" + s + "\"");
}

}  // namespace detail

ComponentType& TypeRegistry::Add(const std::string& name, std::function<std::shared_ptr<Component>()> create) {
  auto& slot = types_[name];
  // Registering a name again keeps the same object, so pointers from Find stay valid; the factory
  // is replaced and earlier field setters remain.
  if (!slot) slot = std::make_unique<ComponentType>();
  slot->name = name;
  slot->create = std::move(create);
  return *slot;
}

const ComponentType* TypeRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

std::vector<std::string> TypeRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, type] : types_) out.push_back(name);
  return out;
}

}  // namespace engine
