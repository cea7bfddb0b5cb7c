/*
 * Builds the process-wide table that maps a name to its component type, filling it with the
 * engine's types before the first caller sees it.
 */
#include "engine/core/TypeRegistry.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UITypes.h"

namespace engine {

SceneObject* FieldContext::Resolve(const std::string& relativePath) const {
  return root ? root->Find(relativePath) : nullptr;
}

TypeRegistry& TypeRegistry::Global() {
  // Built once and never deleted, so it stays usable during static destruction. Registration uses
  // r because calling Global() here would re-enter the unfinished initialization.
  static TypeRegistry* registry = [] {
    auto* r = new TypeRegistry();
    r->Register<Transform>();
    RegisterUITypes(*r);
    return r;
  }();
  return *registry;
}

ComponentType& TypeRegistry::Add(const std::string& name, std::function<std::shared_ptr<Component>()> create) {
  auto& slot = types_[name];
  // Registering a name again reuses its entry, so earlier pointers stay valid and its field
  // setters remain.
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
