// Conversions that several binding files share. Include before any use of the types they cover.
#pragma once

#include <memory>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "engine/lua/Stack.h"

namespace bindings {

// A non-owning handle for a service that lives in the running player's state (it outlives the
// scripts of that player): scripts reach the object itself, never a copy.
template <class T>
std::shared_ptr<T> Unowned(T& service) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), &service);
}

}  // namespace bindings

namespace engine::lua {

// The module list of an update-information event: a Lua sequence of the same AssetModule
// objects, or nil when there is none.
template <>
struct Stack<const std::vector<std::shared_ptr<AssetsManager::AssetsUpdate::Manifests::AssetModule>>*> {
  using List = std::vector<std::shared_ptr<AssetsManager::AssetsUpdate::Manifests::AssetModule>>;
  static int Push(lua_State* L, const List* list) {
    if (list == nullptr) {
      lua_pushnil(L);
      return 1;
    }
    return Stack<List>::Push(L, *list);
  }
};

}  // namespace engine::lua
