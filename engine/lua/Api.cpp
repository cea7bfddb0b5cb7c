/*
 * Collects what the bindings declare in a registry held by the Lua state's EnvState, and answers
 * type-name queries from it. Repeated declarations are merged or replaced rather than duplicated,
 * so binding code may run again for the same name, except that constructors accumulate overloads.
 */
#include "engine/lua/Api.h"

#include <algorithm>
#include <memory>

namespace engine::lua::detail {

ApiRegistry& Api(lua_State* L) {
  EnvState* st = StateOf(L);
  if (!st->api) st->api = std::make_shared<ApiRegistry>();
  return *st->api;
}

void RecordMember(lua_State* L, const TypeInfo& type, ApiMember member) {
  std::vector<ApiMember>& members = Api(L).classes[type.index];
  auto same = std::find_if(members.begin(), members.end(), [&](const ApiMember& m) {
    // Kind is part of the key, so a method and a static of one name both stay.
    return m.name == member.name && m.kind == member.kind;
  });
  if (same == members.end()) {
    members.push_back(std::move(member));
  } else if (member.kind == ApiKind::Constructor) {
    // Constructors add overloads, like the calls that declare them.
    same->overloads.insert(same->overloads.end(), member.overloads.begin(), member.overloads.end());
  } else {
    *same = std::move(member);
  }
}

void RecordGlobal(lua_State* L, ApiMember member) {
  std::vector<ApiMember>& globals = Api(L).functions;
  // The newest declaration of a path wins, whatever its kind, and moves to the end.
  std::erase_if(globals, [&](const ApiMember& m) { return m.name == member.name; });
  globals.push_back(std::move(member));
}

void RecordEnum(lua_State* L, const std::type_info* cppType, ApiEnum e) {
  ApiRegistry& api = Api(L);
  // Copies the path before e is moved from below.
  if (cppType != nullptr) api.enumNames[std::type_index(*cppType)] = e.path;
  auto same = std::find_if(api.enums.begin(), api.enums.end(), [&](const ApiEnum& x) { return x.path == e.path; });
  if (same == api.enums.end()) {
    api.enums.push_back(std::move(e));
  } else {
    // Merges by name: {A=1} followed by {A=2, B=3} leaves A=2, B=3.
    for (auto& v : e.values) {
      auto at = std::find_if(same->values.begin(), same->values.end(), [&](const auto& x) { return x.first == v.first; });
      if (at == same->values.end()) {
        same->values.push_back(v);
      } else {
        at->second = v.second;
      }
    }
  }
}

std::string BoundName(lua_State* L, const TypeInfo& t) {
  const ClassRecord* rec = StateOf(L)->Record(&t);
  if (rec == nullptr) return "any";
  // A record may exist before its class has a table; until then it counts as unbound.
  return rec->classTable == LUA_NOREF ? "any" : rec->name;
}

std::string EnumName(lua_State* L, const std::type_info& t) {
  const ApiRegistry& api = Api(L);
  auto it = api.enumNames.find(std::type_index(t));
  return it == api.enumNames.end() ? "integer" : it->second;
}

}  // namespace engine::lua::detail
