#include "engine/lua/Annotations.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/lua/Api.h"
#include "engine/lua/LuaEnv.h"

namespace engine::lua {

namespace {

using detail::ApiKind;
using detail::ApiMember;
using detail::ApiSignature;

std::vector<std::string> Types(lua_State* L, detail::TypesText t) { return t != nullptr ? t(L) : std::vector<std::string>{}; }

// "fun(p1: A, p2: B): R" with its parameters named (the first function type in `type`, which
// may stand inside "Event<...>", "(...)?" or "(...)[]").
std::string NameCallback(const std::string& type, const std::vector<std::string>& names) {
  const size_t fun = type.find("fun(");
  if (fun == std::string::npos || names.empty()) return type;
  std::string out = type.substr(0, fun + 4);
  size_t i = fun + 4;
  int depth = 0;
  size_t param = 0;
  bool atStart = true;
  while (i < type.size()) {
    const char c = type[i];
    if (depth == 0 && c == ')') break;
    if (atStart) {
      // "pN: T" -> "name: T"
      const size_t colon = type.find(':', i);
      if (param < names.size() && colon != std::string::npos && type[i] == 'p') {
        out += names[param];
        i = colon;
      }
      atStart = false;
      continue;
    }
    if (c == '(' || c == '<' || c == '{') ++depth;
    if (c == ')' || c == '>' || c == '}') --depth;
    out += c;
    ++i;
    if (depth == 0 && c == ',') {
      ++param;
      if (i < type.size() && type[i] == ' ') out += type[i++];
      atStart = true;
    }
  }
  out += type.substr(i);
  return out;
}

std::string ValueType(lua_State* L, const ApiMember& m) {
  if (!m.typeText.empty()) return m.typeText;
  const std::vector<std::string> t = Types(L, m.valueType);
  return t.empty() ? "any" : NameCallback(t.front(), m.handlerNames);
}

// "(T)?" -> "T", optional.
std::string Unoptional(std::string t, bool* optional) {
  *optional = !t.empty() && t.back() == '?';
  if (*optional) t.pop_back();
  if (*optional && t.size() > 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
  return t;
}

// A parameter as the annotation shows it: its name, its Lua type, whether the binding takes nil.
struct Param {
  std::string name;
  std::string type;
  bool optional = false;
};

// The parameters of an overload, named by its binding: "name", "name(a, b)" (a callback's
// parameters) or "name: type" (a type the C++ does not say).
std::vector<Param> ParamsOf(lua_State* L, const ApiSignature& s) {
  // A function declared by hand (defined in Lua) has its types in its names.
  const std::vector<std::string> types = s.params != nullptr ? s.params(L) : std::vector<std::string>(s.names.size(), "any");
  std::vector<Param> out;
  for (size_t i = 0; i < types.size(); ++i) {
    Param p;
    p.type = Unoptional(types[i], &p.optional);
    std::string name = i < s.names.size() ? s.names[i] : "p" + std::to_string(i + 1);
    const size_t colon = name.find(':');
    const size_t open = name.find('(');
    if (colon != std::string::npos && colon < open) {
      const size_t type = name.find_first_not_of(' ', colon + 1);
      p.type = type == std::string::npos ? "any" : name.substr(type);
      name = name.substr(0, colon);
      if (!name.empty() && name.back() == '?') {
        name.pop_back();
        p.optional = true;
      }
    } else if (open != std::string::npos) {
      std::vector<std::string> inner;
      const std::string list = name.substr(open + 1, name.rfind(')') - open - 1);
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const size_t b = list.find_first_not_of(' ', at);
        const size_t e = list.find_last_not_of(' ', comma - 1);
        if (b < comma) inner.push_back(list.substr(b, e - b + 1));
        at = comma + 1;
      }
      p.type = NameCallback(p.type, inner);
      name = name.substr(0, open);
    }
    p.name = name;
    out.push_back(std::move(p));
  }
  return out;
}

std::string Names(const std::vector<Param>& params) {
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) out += (i == 0 ? "" : ", ") + params[i].name;
  return out;
}

// "fun(self: C, name: string): integer" for an overload.
std::string FunType(lua_State* L, const ApiSignature& s, const std::string& self) {
  std::string out = "fun(";
  bool first = true;
  if (!self.empty()) {
    out += "self: " + self;
    first = false;
  }
  for (const Param& p : ParamsOf(L, s)) {
    if (!first) out += ", ";
    first = false;
    out += p.name + (p.optional ? "?: " : ": ") + p.type;
  }
  out += ")";
  const std::vector<std::string> results = Types(L, s.results);
  for (size_t i = 0; i < results.size(); ++i) out += (i == 0 ? ": " : ", ") + results[i];
  return out;
}

void WriteDoc(std::ostream& out, const std::string& doc) {
  if (!doc.empty()) out << "---" << doc << "\n";
}

// A function declaration: its first overload as parameters and results, the others as overloads.
void WriteFunction(lua_State* L, std::ostream& out, const std::string& declared, const std::vector<ApiSignature>& overloads,
                   const std::string& self, const std::string& doc = {}, const std::string& result = {}) {
  WriteDoc(out, doc);
  if (overloads.empty()) {
    out << "---@param ... any\n---@return any\nfunction " << declared << "(...) end\n\n";
    return;
  }
  const std::vector<Param> params = ParamsOf(L, overloads.front());
  for (const Param& p : params) out << "---@param " << p.name << (p.optional ? "? " : " ") << p.type << "\n";
  if (!result.empty()) {
    out << "---@return " << result << "\n";
  } else {
    for (const std::string& r : Types(L, overloads.front().results)) out << "---@return " << r << "\n";
  }
  for (size_t i = 1; i < overloads.size(); ++i) out << "---@overload " << FunType(L, overloads[i], self) << "\n";
  out << "function " << declared << "(" << Names(params) << ") end\n\n";
}

// The string keys of a table held in the registry.
std::vector<std::string> KeysOf(lua_State* L, int ref) {
  std::vector<std::string> keys;
  if (ref == LUA_NOREF) return keys;
  detail::StackGuard g(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -1));
  }
  return keys;
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The names of a fresh state's globals: the standard library, which the language server knows.
std::set<std::string> StandardGlobals() {
  std::set<std::string> names;
  lua_State* S = luaL_newstate();
  if (S == nullptr) return names;
  luaL_openlibs(S);
  lua_pushglobaltable(S);
  lua_pushnil(S);
  while (lua_next(S, -2) != 0) {
    lua_pop(S, 1);
    if (lua_type(S, -1) == LUA_TSTRING) names.insert(lua_tostring(S, -1));
  }
  lua_close(S);
  return names;
}

struct Walk {
  lua_State* L;
  std::map<const void*, const detail::ClassRecord*> classTables;  // class table -> its class
  std::set<std::string> enums;
  std::set<std::string> recorded;                 // functions and values the bindings declared
  std::map<std::string, std::string> aliases;     // path -> class name
  std::map<std::string, std::string> unrecorded;  // path -> "function" or a value's type
  std::set<std::string> namespaces;
  std::set<const void*> seen;

  // The table on top of the stack, reached at `path`.
  void Table(const std::string& path) {
    const void* p = lua_topointer(L, -1);
    if (!seen.insert(p).second) return;
    luaL_checkstack(L, 4, "walking the globals");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && IsIdentifier(lua_tostring(L, -2))) {
        const std::string child = path.empty() ? lua_tostring(L, -2) : path + "." + lua_tostring(L, -2);
        Value(child);
      }
      lua_pop(L, 1);
    }
  }

  void Value(const std::string& path) {
    const int t = lua_type(L, -1);
    if (t == LUA_TTABLE) {
      auto cls = classTables.find(lua_topointer(L, -1));
      if (cls != classTables.end()) {
        if (cls->second->name != path) aliases[path] = cls->second->name;
        return;
      }
      if (enums.count(path) != 0) return;
      namespaces.insert(path);
      Table(path);
      return;
    }
    if (recorded.count(path) != 0) return;
    unrecorded[path] = t == LUA_TFUNCTION ? "function" : t == LUA_TSTRING ? "string" : t == LUA_TNUMBER ? "number"
                                                    : t == LUA_TBOOLEAN  ? "boolean"
                                                                         : "any";
  }
};

// What scripts can reach: the bound classes by name, the walk of the globals, and the namespace
// tables that hold the declared names.
struct Surface {
  std::map<std::string, const detail::ClassRecord*> classes;
  Walk walk;
  std::set<std::string> declared;
  std::set<std::string> namespaces;
};

Surface Discover(LuaEnv& env) {
  lua_State* L = env.State();
  detail::StackGuard guard(L);
  detail::EnvState* st = detail::StateOf(L);
  detail::ApiRegistry& api = detail::Api(L);
  Surface s{{}, Walk{L, {}, {}, {}, {}, {}, {}, {}}, {}, {}};
  auto& classes = s.classes;
  auto& walk = s.walk;

  // Classes with a name, by name.
  for (const auto& rec : st->classes) {
    if (rec && rec->classTable != LUA_NOREF) classes[rec->name] = rec.get();
  }
  for (const auto& [name, rec] : classes) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->classTable);
    walk.classTables[lua_topointer(L, -1)] = rec;
    lua_pop(L, 1);
  }
  for (const auto& e : api.enums) walk.enums.insert(e.path);
  for (const auto& f : api.functions) walk.recorded.insert(f.name);
  const std::set<std::string> standard = StandardGlobals();
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && standard.count(lua_tostring(L, -2)) == 0 && IsIdentifier(lua_tostring(L, -2))) {
      walk.Value(lua_tostring(L, -2));
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  // Namespace tables: those the walk found, and the parents of every declared name.
  std::set<std::string>& declared = s.declared;
  for (const auto& [name, rec] : classes) declared.insert(name);
  for (const auto& e : api.enums) declared.insert(e.path);
  std::set<std::string>& namespaces = s.namespaces;
  namespaces = walk.namespaces;
  auto addParents = [&](const std::string& path) {
    for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
      namespaces.insert(path.substr(0, dot));
    }
  };
  for (const auto& d : declared) addParents(d);
  for (const auto& f : api.functions) addParents(f.name);
  for (const auto& [path, kind] : walk.unrecorded) addParents(path);
  for (const auto& [path, target] : walk.aliases) addParents(path);
  for (const auto& d : declared) namespaces.erase(d);
  return s;
}

// A class's members: what its bindings declared, and the names its tables hold beyond them (raw
// functions put into the tables), skipping nested classes and enumerations.
std::vector<ApiMember> MembersOf(lua_State* L, const detail::ClassRecord* rec, const std::set<std::string>& declared) {
  detail::ApiRegistry& api = detail::Api(L);
  auto found = api.classes.find(rec->type->index);
  std::vector<ApiMember> members = found != api.classes.end() ? found->second : std::vector<ApiMember>{};
  std::set<std::string> known;
  for (const auto& m : members) known.insert(m.name);
  std::set<std::string> functions;  // declared at their dotted names (written apart)
  for (const auto& f : api.functions) functions.insert(f.name);
  auto addRaw = [&](int ref, ApiKind kind) {
    for (const std::string& k : KeysOf(L, ref)) {
      if (declared.count(rec->name + "." + k) != 0) continue;  // a nested class or enumeration
      if (functions.count(rec->name + "." + k) != 0) continue;
      if (known.insert(k).second) {
        ApiMember m;
        m.kind = kind;
        m.name = k;
        members.push_back(std::move(m));
      }
    }
  };
  addRaw(rec->members, ApiKind::Field);
  addRaw(rec->setters, ApiKind::Field);
  addRaw(rec->classTable, ApiKind::StaticField);
  addRaw(rec->staticGetters, ApiKind::StaticField);
  addRaw(rec->staticSetters, ApiKind::StaticField);
  return members;
}

}  // namespace

void WriteAnnotations(LuaEnv& env, std::ostream& out) {
  lua_State* L = env.State();
  detail::StackGuard guard(L);
  detail::ApiRegistry& api = detail::Api(L);
  const Surface surface = Discover(env);
  const auto& classes = surface.classes;
  const auto& walk = surface.walk;
  const auto& declared = surface.declared;
  const auto& namespaces = surface.namespaces;

  out << "---@meta\n"
         "-- The client's Lua surface, generated from its bindings (quillmere-content lua-api). Do not edit.\n"
         "-- Text, list and object parameters take nil as their null (marked optional).\n\n"
         "---@class Event<T>\n"
         "---@field Add fun(self: Event<T>, handler: T): integer\n"
         "---@field Remove fun(self: Event<T>, handler: T|integer): boolean\n\n";

  // Tables first, parents before children, so that every declaration has its table.
  std::set<std::string> tables = namespaces;
  tables.insert(declared.begin(), declared.end());
  std::map<std::string, const detail::ApiEnum*> enumsByPath;
  for (const auto& e : api.enums) enumsByPath[e.path] = &e;

  for (const std::string& path : tables) {
    if (namespaces.count(path) != 0) {
      out << path << " = {}\n\n";
      continue;
    }
    if (auto e = enumsByPath.find(path); e != enumsByPath.end()) {
      out << "---@enum " << path << "\n" << path << " = {\n";
      for (const auto& [name, value] : e->second->values) out << "  " << name << " = " << value << ",\n";
      out << "}\n\n";
      continue;
    }
    const detail::ClassRecord* rec = classes.at(path);
    const std::vector<ApiMember> members = MembersOf(L, rec, declared);

    if (auto doc = api.classDocs.find(rec->type->index); doc != api.classDocs.end()) WriteDoc(out, doc->second);
    out << "---@class " << path;
    std::string bases;
    for (const auto& b : rec->type->bases) {
      const std::string name = detail::BoundName(L, *b.base);
      if (name != "any") bases += (bases.empty() ? " : " : ", ") + name;
    }
    out << bases << "\n";
    for (const auto& m : members) {
      if (m.kind != ApiKind::Constructor) continue;
      for (const auto& s : m.overloads) out << "---@overload " << FunType(L, s, "") << "\n";
    }
    for (const auto& m : members) {
      const bool isStatic = m.kind == ApiKind::StaticField || m.kind == ApiKind::StaticProperty;
      if (m.kind != ApiKind::Field && m.kind != ApiKind::Property && !isStatic) continue;
      out << "---@field " << m.name << " " << ValueType(L, m);
      std::string notes;
      if (isStatic) notes = "static";
      if (!m.writable && m.valueType != nullptr) notes += notes.empty() ? "read-only" : ", read-only";
      if (!m.doc.empty()) notes += notes.empty() ? m.doc : ": " + m.doc;
      if (!notes.empty()) out << " " << notes;
      out << "\n";
    }
    out << path << " = {}\n\n";
    for (const auto& m : members) {
      switch (m.kind) {
        case ApiKind::Constructor:
          WriteFunction(L, out, path + ".New", m.overloads, "", m.doc);
          break;
        case ApiKind::Method:
          WriteFunction(L, out, path + ":" + m.name, m.overloads, path, m.doc, m.typeText);
          break;
        case ApiKind::Static:
        case ApiKind::Function:
          WriteFunction(L, out, path + "." + m.name, m.overloads, "", m.doc, m.typeText);
          break;
        default:
          break;
      }
    }
  }

  // Functions and values at dotted names, then what the state holds beyond the bindings.
  std::vector<const ApiMember*> globals;
  for (const auto& f : api.functions) globals.push_back(&f);
  std::sort(globals.begin(), globals.end(), [](const ApiMember* a, const ApiMember* b) { return a->name < b->name; });
  for (const ApiMember* f : globals) {
    if (f->kind == ApiKind::Value) {
      WriteDoc(out, f->doc);
      out << "---@type " << ValueType(L, *f) << "\n" << f->name << " = nil\n\n";
    } else {
      WriteFunction(L, out, f->name, f->overloads, "", f->doc, f->typeText);
    }
  }
  for (const auto& [path, kind] : walk.unrecorded) {
    if (kind == "function") {
      WriteFunction(L, out, path, {}, "");
    } else {
      out << "---@type " << kind << "\n" << path << " = nil\n\n";
    }
  }
  for (const auto& [path, target] : walk.aliases) out << "---@type " << target << "\n" << path << " = " << target << "\n\n";
}

namespace {

// A "pN: " left in a type: a callback whose parameters have no names.
bool HasUnnamed(const std::string& type) {
  for (size_t at = type.find('p'); at != std::string::npos; at = type.find('p', at + 1)) {
    if (at == 0 || (type[at - 1] != '(' && type[at - 1] != ' ')) continue;
    size_t e = at + 1;
    while (e < type.size() && std::isdigit(static_cast<unsigned char>(type[e]))) ++e;
    if (e > at + 1 && e < type.size() && type[e] == ':') return true;
  }
  return false;
}

void CheckSignatures(lua_State* L, const std::string& where, const std::vector<ApiSignature>& overloads,
                     bool resultGiven, std::vector<std::string>& out) {
  for (const ApiSignature& s : overloads) {
    const std::vector<Param> params = ParamsOf(L, s);
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      if (i >= s.names.size()) {
        out.push_back(where + ": parameter " + std::to_string(i + 1) + " has no name");
      } else if (HasUnnamed(p.type)) {
        out.push_back(where + ": the parameters of callback '" + p.name + "' have no names");
      } else if (p.type == "function") {
        out.push_back(where + ": callback '" + p.name + "' has no signature");
      }
    }
    for (const std::string& r : Types(L, s.results)) {
      if (HasUnnamed(r) && !resultGiven) out.push_back(where + ": a callback it returns has unnamed parameters");
    }
  }
}

}  // namespace

std::vector<std::string> UnnamedParameters(LuaEnv& env) {
  lua_State* L = env.State();
  detail::StackGuard guard(L);
  detail::ApiRegistry& api = detail::Api(L);
  const Surface surface = Discover(env);
  std::vector<std::string> out;
  for (const auto& [path, rec] : surface.classes) {
    // Functions put into the class table by Lua code, which no binding declared.
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->classTable);
    for (const std::string& k : KeysOf(L, rec->classTable)) {
      if (surface.declared.count(path + "." + k) != 0) continue;
      lua_getfield(L, -1, k.c_str());
      const bool function = lua_type(L, -1) == LUA_TFUNCTION && lua_iscfunction(L, -1) == 0;
      lua_pop(L, 1);
      const std::string full = path + "." + k;
      const bool recorded = std::any_of(api.functions.begin(), api.functions.end(),
                                        [&full](const ApiMember& f) { return f.name == full; });
      if (function && !recorded) out.push_back(full + ": a Lua function no binding declares");
    }
    lua_pop(L, 1);
    for (const ApiMember& m : MembersOf(L, rec, surface.declared)) {
      const std::string where = path + (m.kind == ApiKind::Method ? ":" : ".") + (m.kind == ApiKind::Constructor ? "New" : m.name);
      CheckSignatures(L, where, m.overloads, !m.typeText.empty(), out);
      if (m.valueType != nullptr && HasUnnamed(ValueType(L, m))) {
        out.push_back(where + ": the parameters of its handlers have no names");
      }
    }
  }
  for (const auto& [path, kind] : surface.walk.unrecorded) {
    if (kind == "function") out.push_back(path + ": a function no binding declares");
  }
  for (const ApiMember& f : api.functions) {
    CheckSignatures(L, f.name, f.overloads, !f.typeText.empty(), out);
    if (f.valueType != nullptr && HasUnnamed(ValueType(L, f))) out.push_back(f.name + ": the parameters of its handlers have no names");
  }
  return out;
}

namespace {

// One global or field of the linter's configuration.
struct CheckNode {
  std::map<std::string, CheckNode> fields;
  bool writable = false;
  bool open = false;  // any further field is allowed
};

CheckNode& At(CheckNode& root, const std::string& path) {
  CheckNode* node = &root;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    node = &node->fields[path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)];
    if (dot == std::string::npos) return *node;
    start = dot + 1;
  }
}

struct CheckBuilder {
  lua_State* L;
  const Surface& surface;
  static constexpr int kDepth = 3;  // class-typed fields listed this many levels below a global

  // The members an instance of `rec` has: its own and its bases'.
  void Instance(const detail::ClassRecord* rec, CheckNode& node, int depth) {
    for (const auto& m : MembersOf(L, rec, surface.declared)) {
      switch (m.kind) {
        case ApiKind::Method:
          node.fields[m.name];
          break;
        case ApiKind::Property:
        case ApiKind::Field:
          Value(ValueType(L, m), m.writable || m.valueType == nullptr, node.fields[m.name], depth + 1);
          break;
        default:
          break;
      }
    }
    for (const auto& b : rec->type->bases) {
      auto base = surface.classes.find(detail::BoundName(L, *b.base));
      if (base != surface.classes.end()) Instance(base->second, node, depth);
    }
  }

  // A field of the given Lua type.
  void Value(std::string type, bool writable, CheckNode& node, int depth) {
    node.writable = node.writable || writable;
    if (!type.empty() && type.back() == '?') type.pop_back();
    if (type.size() > 2 && type.front() == '(' && type.back() == ')') type = type.substr(1, type.size() - 2);
    if (type.rfind("fun(", 0) == 0) return;  // a function: called, not indexed
    if (type.rfind("Event<", 0) == 0) {
      node.fields["Add"];
      node.fields["Remove"];
      return;
    }
    auto cls = surface.classes.find(type);
    if (cls == surface.classes.end() || depth > kDepth) {
      node.open = true;
      return;
    }
    Instance(cls->second, node, depth);
  }

  // A class table: constructors, statics and nested names.
  void Class(const detail::ClassRecord* rec, CheckNode& node) {
    for (const auto& m : MembersOf(L, rec, surface.declared)) {
      switch (m.kind) {
        case ApiKind::Constructor:
          node.fields["New"];
          break;
        case ApiKind::Static:
        case ApiKind::Function:
          node.fields[m.name];
          break;
        case ApiKind::StaticProperty:
        case ApiKind::StaticField:
          Value(ValueType(L, m), m.writable || m.valueType == nullptr, node.fields[m.name], 1);
          break;
        default:
          break;
      }
    }
  }
};

std::string LuaKey(const std::string& name) { return IsIdentifier(name) ? name : "[\"" + name + "\"]"; }

void WriteNode(std::ostream& out, const std::string& name, const CheckNode& node, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  out << pad << LuaKey(name) << " = {";
  bool any = false;
  if (node.writable) {
    out << " read_only = false,";
    any = true;
  }
  if (node.open) {
    out << " other_fields = true,";
    any = true;
  }
  if (!node.fields.empty()) {
    out << " fields = {\n";
    for (const auto& [child, def] : node.fields) WriteNode(out, child, def, indent + 1);
    out << pad << "},";
    any = true;
  }
  out << (any ? " },\n" : "},\n");
}

}  // namespace

void WriteLuacheckConfig(LuaEnv& env, std::ostream& out) {
  lua_State* L = env.State();
  detail::StackGuard guard(L);
  detail::ApiRegistry& api = detail::Api(L);
  const Surface surface = Discover(env);
  CheckBuilder build{L, surface};

  CheckNode root;
  for (const auto& path : surface.namespaces) At(root, path);
  for (const auto& [path, rec] : surface.classes) build.Class(rec, At(root, path));
  for (const auto& e : api.enums) {
    CheckNode& node = At(root, e.path);
    for (const auto& [name, value] : e.values) node.fields[name];
  }
  for (const auto& f : api.functions) {
    CheckNode& node = At(root, f.name);
    if (f.kind == ApiKind::Value) build.Value(ValueType(L, f), f.writable, node, 1);
  }
  for (const auto& [path, kind] : surface.walk.unrecorded) {
    if (kind != "function") At(root, path).open = true;
  }
  for (const auto& [path, target] : surface.walk.aliases) At(root, path) = At(root, target);

  out << "-- The client's Lua surface for luacheck, generated from its bindings (quillmere-content lua-api\n"
         "-- --luacheckrc). Do not edit.\n"
         "std = \"lua54\"\n"
         "-- Scripts define their functions (Awake, OnOpen, ...) as globals of their own environment.\n"
         "allow_defined_top = true\n"
         "-- Those functions are called by the behaviour, not by the script itself.\n"
         "ignore = { \"131\" }\n"
         "read_globals = {\n"
         "  -- The behaviour that runs a panel or behaviour script.\n"
         "  self = { other_fields = true },\n";
  for (const auto& [name, node] : root.fields) WriteNode(out, name, node, 1);
  out << "}\n";
}

}  // namespace engine::lua
