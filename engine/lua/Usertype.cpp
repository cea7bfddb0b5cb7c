#include "engine/lua/Usertype.h"

#include <stdexcept>

namespace engine::lua::detail {

namespace {

int BoxGc(lua_State* L) {
  if (Box* b = ToBox(L, 1)) {
    b->magic = 0;  // a resurrected userdata no longer passes as an object
    std::destroy_at(b);
  }
  return 0;
}

int BoxToString(lua_State* L) {
  const Box* b = ToBox(L, 1);
  if (b == nullptr) {
    lua_pushliteral(L, "(released object)");
    return 1;
  }
  const std::string name = ClassName(L, *b->type);
  if (b->Get() == nullptr) {
    lua_pushfstring(L, "%s (destroyed)", name.c_str());
  } else {
    lua_pushfstring(L, "%s: %p", name.c_str(), b->ptr);
  }
  return 1;
}

std::string KeyText(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
  return std::string("(") + luaL_typename(L, idx) + " key)";
}

// Looks the key at index 2 up in the tables `slot` of the bases of `type` (depth first).
// Leaves the value found on the stack and returns its type, or pushes nothing and returns nil.
int FindInBases(lua_State* L, const TypeInfo* type, int ClassRecord::*slot) {
  const EnvState* st = StateOf(L);
  for (const BaseLink& link : type->bases) {
    if (const ClassRecord* b = st->Record(link.base); b != nullptr && b->*slot != LUA_NOREF) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, b->*slot);
      lua_pushvalue(L, 2);
      const int t = lua_rawget(L, -2);
      if (t != LUA_TNIL) {
        lua_remove(L, -2);
        return t;
      }
      lua_pop(L, 2);
    }
    const int t = FindInBases(L, link.base, slot);
    if (t != LUA_TNIL) return t;
  }
  return LUA_TNIL;
}

// Finds a member in the class's own table (the closure's upvalue `own`) or, failing that, in
// its bases; what is found in a base is remembered in the own table. Leaves the value (or nil)
// on the stack and returns its type.
int Lookup(lua_State* L, const ClassRecord* rec, int ClassRecord::*slot, int own) {
  lua_pushvalue(L, 2);
  int t = lua_rawget(L, lua_upvalueindex(own));
  if (t != LUA_TNIL) return t;
  lua_pop(L, 1);
  t = FindInBases(L, rec->type, slot);
  if (t == LUA_TNIL) {
    lua_pushnil(L);
    return t;
  }
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, lua_upvalueindex(own));
  return t;
}

// The less common reads: property getters, members of bases, members the object lacks.
int IndexRest(lua_State* L, int found) {
  const auto* rec = static_cast<const ClassRecord*>(lua_touserdata(L, lua_upvalueindex(2)));
  int t = found;
  if (t == LUA_TNIL) {
    lua_settop(L, 2);
    t = Lookup(L, rec, &ClassRecord::members, 1);
  }
  if (t == LUA_TUSERDATA) {
    auto* getter = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_settop(L, 2);
    return Invoke(L, getter);
  }
  if (t == LUA_TNIL && rec->indexer != LUA_NOREF) {
    // The class indexes by key (a manifest by module name): its indexer answers.
    lua_settop(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->indexer);
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
  }
  return 1;  // a method of a base, or nil for a member the object does not have
}

// __index of instances (upvalue 1: the members table, 2: the class record). Kept to a raw
// table read for methods, the hot case of `obj:Method()`.
int IndexFast(lua_State* L) {
  lua_pushvalue(L, 2);
  const int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TFUNCTION) return 1;
  return IndexRest(L, t);
}

int NewIndex(lua_State* L, const ClassRecord* rec) {
  lua_settop(L, 3);
  if (Lookup(L, rec, &ClassRecord::setters, 2) == LUA_TUSERDATA) {
    auto* setter = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    setter->invoke(L, setter);
    return 0;
  }
  lua_settop(L, 3);
  const std::string key = KeyText(L, 2);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->members);
  lua_pushvalue(L, 2);
  int t = lua_rawget(L, -2);
  if (t == LUA_TNIL) {
    lua_settop(L, 3);
    t = FindInBases(L, rec->type, &ClassRecord::members);
  }
  if (t == LUA_TUSERDATA) throw std::runtime_error("property '" + key + "' of " + rec->name + " is read-only");
  if (t == LUA_TFUNCTION) throw std::runtime_error("cannot assign to method '" + key + "' of " + rec->name);
  throw std::runtime_error(rec->name + " has no member '" + key + "'");
}

int StaticIndex(lua_State* L, const ClassRecord* rec) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TUSERDATA) {
    auto* getter = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return getter->invoke(L, getter);
  }
  lua_pop(L, 1);
  // Statics of a base are reached through the derived class too.
  const EnvState* st = StateOf(L);
  for (const BaseLink& link : rec->type->bases) {
    const ClassRecord* b = st->Record(link.base);
    if (b == nullptr || b->classTable == LUA_NOREF) continue;
    lua_rawgeti(L, LUA_REGISTRYINDEX, b->classTable);
    lua_pushvalue(L, 2);
    if (lua_gettable(L, -2) != LUA_TNIL) return 1;
    lua_pop(L, 2);
  }
  lua_pushnil(L);
  return 1;
}

int StaticNewIndex(lua_State* L, const ClassRecord* rec) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TUSERDATA) {
    auto* setter = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    setter->invoke(L, setter);
    return 0;
  }
  lua_settop(L, 3);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->staticGetters);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) {
    throw std::runtime_error("property '" + KeyText(L, 2) + "' of " + rec->name + " is read-only");
  }
  // Scripts may keep their own fields in a class table.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int NewRef(lua_State* L) {
  lua_newtable(L);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

int OverloadSet::Call(lua_State* L, int first) const {
  const int n = lua_gettop(L) - first + 1;
  for (const Overload& o : list) {
    if (o.arity == n && o.accepts(L, first)) return o.call(L, first);
  }
  for (const Overload& o : list) {
    // Fewer arguments than parameters: the missing ones are nil (optional parameters).
    if (o.arity > n && o.accepts(L, first)) return o.call(L, first);
  }
  std::string types;
  for (int i = first; i <= lua_gettop(L); ++i) {
    if (!types.empty()) types += ", ";
    types += TypeNameAt(L, i);
  }
  throw std::runtime_error("no overload of '" + name + "' takes (" + types + ")");
}

ClassRecord& OpenClass(lua_State* L, const TypeInfo& t, std::string_view path, std::string_view display) {
  EnvState* st = StateOf(L);
  if (t.index >= st->classes.size()) st->classes.resize(t.index + 1);
  if (st->classes[t.index]) return *st->classes[t.index];

  StackGuard guard(L);
  if (!path.empty()) {
    // Refuse a name taken by something other than a plain table before creating anything.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
      lua_pushglobaltable(L);
    } else {
      PushPath(L, path.substr(0, dot));
    }
    const std::string key(dot == std::string_view::npos ? path : path.substr(dot + 1));
    lua_pushstring(L, key.c_str());
    const int kind = lua_rawget(L, -2);
    if (kind != LUA_TNIL && (kind != LUA_TTABLE || lua_getmetatable(L, -1) != 0)) {
      throw std::logic_error("'" + std::string(path) + "' is already bound to something else");
    }
    lua_settop(L, guard.Top());
  }
  auto owned = std::make_unique<ClassRecord>();
  ClassRecord* rec = owned.get();
  rec->type = &t;
  rec->name = std::string(path.empty() ? display : path);
  if (rec->name.empty()) rec->name = Demangle(*t.cpp);
  rec->members = NewRef(L);
  rec->setters = NewRef(L);
  rec->staticGetters = NewRef(L);
  rec->staticSetters = NewRef(L);

  // The metatable of instances.
  lua_createtable(L, 0, 5);
  const int mt = lua_gettop(L);
  lua_pushstring(L, rec->name.c_str());
  lua_setfield(L, mt, "__name");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->members);
  lua_pushlightuserdata(L, rec);
  lua_pushcclosure(L, &IndexFast, 2);
  lua_setfield(L, mt, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->setters);
  PushFunction(L, "__newindex", false, [rec](lua_State* S) { return NewIndex(S, rec); }, lua_gettop(L));
  lua_setfield(L, mt, "__newindex");
  lua_pop(L, 1);
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, &BoxToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushvalue(L, mt);
  rec->metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  if (!path.empty()) {
    // The class table, inside its namespace tables; a table already there (made for a nested
    // class, say) becomes the class table.
    const size_t dot = path.rfind('.');
    const std::string key(dot == std::string_view::npos ? path : path.substr(dot + 1));
    if (dot == std::string_view::npos) {
      lua_pushglobaltable(L);
    } else {
      PushPath(L, path.substr(0, dot));
    }
    const int ns = lua_gettop(L);
    lua_pushstring(L, key.c_str());
    if (lua_rawget(L, ns) == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, key.c_str());
      lua_pushvalue(L, -2);
      lua_rawset(L, ns);
    }
    const int ct = lua_gettop(L);
    lua_createtable(L, 0, 3);
    const int cmt = lua_gettop(L);
    lua_pushstring(L, rec->name.c_str());
    lua_setfield(L, cmt, "__name");
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->staticGetters);
    PushFunction(L, "__index", false, [rec](lua_State* S) { return StaticIndex(S, rec); }, lua_gettop(L));
    lua_setfield(L, cmt, "__index");
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->staticSetters);
    PushFunction(L, "__newindex", false, [rec](lua_State* S) { return StaticNewIndex(S, rec); }, lua_gettop(L));
    lua_setfield(L, cmt, "__newindex");
    lua_pop(L, 1);
    lua_setmetatable(L, ct);
    lua_pushvalue(L, ct);
    rec->classTable = luaL_ref(L, LUA_REGISTRYINDEX);
  }

  st->bound[std::type_index(*t.cpp)] = &t;
  st->classes[t.index] = std::move(owned);
  return *rec;
}

void SetMember(lua_State* L, const ClassRecord& rec, Slot slot, std::string_view name) {
  int ref = LUA_NOREF;
  switch (slot) {
    case Slot::Members: ref = rec.members; break;
    case Slot::Setters: ref = rec.setters; break;
    case Slot::ClassTable: ref = rec.classTable; break;
    case Slot::StaticGetters: ref = rec.staticGetters; break;
    case Slot::StaticSetters: ref = rec.staticSetters; break;
  }
  if (ref == LUA_NOREF) throw std::logic_error(rec.name + " has no class table for static members");
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

OverloadSet& Constructors(lua_State* L, ClassRecord& rec) {
  if (rec.constructors) return *static_cast<OverloadSet*>(rec.constructors.get());
  if (rec.classTable == LUA_NOREF) throw std::logic_error(rec.name + " has no class table for constructors");
  StackGuard guard(L);
  auto set = std::make_shared<OverloadSet>();
  set->name = rec.name;
  rec.constructors = set;
  // Class.New(...)
  PushFunction(L, "New", false, [set](lua_State* S) { return set->Call(S, 1); });
  SetMember(L, rec, Slot::ClassTable, "New");
  // Class(...): the class table is argument 1.
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec.classTable);
  lua_getmetatable(L, -1);
  PushFunction(L, rec.name, false, [set](lua_State* S) { return set->Call(S, 2); });
  lua_setfield(L, -2, "__call");
  return *set;
}

void ThrowBadValue(std::string_view name, const ArgError& e) {
  throw std::runtime_error("bad value for '" + std::string(name) + "' (" + e.what() + ")");
}

}  // namespace engine::lua::detail
