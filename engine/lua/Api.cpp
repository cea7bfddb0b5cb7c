/*
 * Keeps one registry per Lua state of what has been bound: class members under their type's index,
 * globals and enumerations under their dotted paths. The Record functions write entries, and
 * RecordedMember and RecordedGlobal hand back an entry already written so that more can be set on
 * it, which means the recording has to come first. CheckNames and SetHandlerNames compare
 * parameter names with callback arities and throw std::logic_error on a mismatch. BoundName and
 * EnumName turn C++ types into Lua type names and fall back to a general type when nothing is
 * registered.
 */
#include "engine/lua/Api.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <memory>
#include <stdexcept>

namespace engine::lua::detail {

// The registry is created on first use, so a lookup on a state with no bindings finds empty lists,
// not a null pointer.
ApiRegistry& Api(lua_State* L) {
  EnvState* st = StateOf(L);
  if (!st->api) st->api = std::make_shared<ApiRegistry>();
  return *st->api;
}

// Name and kind together identify a member, so a method and a static of the same name stay as two
// entries. A replaced member keeps its position in the list but loses whatever was set on the old
// entry.
void RecordMember(lua_State* L, const TypeInfo& type, ApiMember member) {
  std::vector<ApiMember>& members = Api(L).classes[type.index];
  auto same = std::find_if(members.begin(), members.end(), [&](const ApiMember& m) {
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

// Unlike a class member, a global bound again moves to the end of the list, and its path alone
// identifies it, so a value replaces a function at the same path.
void RecordGlobal(lua_State* L, ApiMember member) {
  std::vector<ApiMember>& globals = Api(L).functions;
  std::erase_if(globals, [&](const ApiMember& m) { return m.name == member.name; });
  globals.push_back(std::move(member));
}

void RecordEnum(lua_State* L, const std::type_info* cppType, ApiEnum e) {
  ApiRegistry& api = Api(L);
  // The path is copied here because e may be moved away below.
  if (cppType != nullptr) api.enumNames[std::type_index(*cppType)] = e.path;
  auto same = std::find_if(api.enums.begin(), api.enums.end(), [&](const ApiEnum& x) { return x.path == e.path; });
  if (same == api.enums.end()) {
    api.enums.push_back(std::move(e));
  } else {
    // Registering a path again merges: with A=1, B=2 recorded, adding B=3, C=4 gives A=1, B=3, C=4
    // in that order.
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

// The reference points into a vector, so use it before recording another member of the same class,
// which may reallocate the storage.
ApiMember& RecordedMember(lua_State* L, const TypeInfo& type, ApiKind kind, std::string_view name) {
  std::vector<ApiMember>& members = Api(L).classes[type.index];
  auto it = std::find_if(members.rbegin(), members.rend(), [&](const ApiMember& m) { return m.kind == kind && m.name == name; });
  if (it == members.rend()) throw std::logic_error("no member '" + std::string(name) + "' was bound before this");
  return *it;
}

ApiMember& RecordedGlobal(lua_State* L, std::string_view path) {
  std::vector<ApiMember>& globals = Api(L).functions;
  auto it = std::find_if(globals.rbegin(), globals.rend(), [&](const ApiMember& m) { return m.name == path; });
  if (it == globals.rend()) throw std::logic_error("nothing was bound at '" + std::string(path) + "'");
  return *it;
}

namespace {

// The names inside "cb(a, b)", or -1 when the name has no parameter list.
int InnerNames(const std::string& name) {
  const size_t open = name.find('(');
  // A colon ahead of the parenthesis means the parenthesis belongs to a written type, as in "cb:
  // fun(x)", and not to a list of names.
  if (open == std::string::npos || name.find(':') < open) return -1;
  const size_t close = name.rfind(')');
  if (close == std::string::npos || close < open) throw std::logic_error("unclosed parameter list in '" + name + "'");
  const std::string inside = name.substr(open + 1, close - open - 1);
  if (inside.find_first_not_of(' ') == std::string::npos) return 0;
  // Names are counted by their commas: "cb(id, body)" has one, giving 2. The blank case above
  // keeps "cb()" at 0.
  return static_cast<int>(std::count(inside.begin(), inside.end(), ',')) + 1;
}

}  // namespace

// A parameter's own name: an identifier scripts could write, not a keyword of the language.
static bool UsableName(const std::string& name) {
  static const std::set<std::string> kKeywords = {"and",   "break", "do",     "else", "elseif", "end",
                                                  "false", "for",   "function", "goto", "if",   "in",
                                                  "local", "nil",   "not",    "or",   "repeat", "return",
                                                  "then",  "true",  "until",  "while"};
  // With neither character present both searches give npos, and substr then takes the whole name.
  std::string base = name.substr(0, std::min(name.find('('), name.find(':')));
  // A question mark is accepted only directly before the colon: "cb?: fun()" is reduced to "cb",
  // while a bare "cb?" keeps its mark and is refused below.
  if (!base.empty() && base.back() == '?' && name.find(':') == base.size()) base.pop_back();
  if (base.empty() || std::isdigit(static_cast<unsigned char>(base.front())) != 0) return false;
  for (char c : base) {
    // The cast matters because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return kKeywords.count(base) == 0;
}

void CheckNames(std::string_view where, const ApiSignature& s) {
  for (const std::string& n : s.names) {
    if (!UsableName(n)) throw std::logic_error(std::string(where) + ": '" + n + "' is no parameter name a script could use");
  }
  for (size_t i = 0; i < s.names.size() && i < s.callbackArity.size(); ++i) {
    const int inner = InnerNames(s.names[i]);
    if (inner < 0) continue;
    // An arity of -1 marks a parameter that is no C++ callback, so there is no count to compare
    // the inner names with.
    if (s.callbackArity[i] < 0) {
      throw std::logic_error(std::string(where) + ": '" + s.names[i] +
                             "' names the parameters of a callback, but the parameter is not a C++ callback "
                             "(give its type: \"name: fun(...)\")");
    }
    if (inner != s.callbackArity[i]) {
      throw std::logic_error(std::string(where) + ": '" + s.names[i] + "' names " + std::to_string(inner) +
                             " parameters of a callback that takes " + std::to_string(s.callbackArity[i]));
    }
  }
}

void SetHandlerNames(std::string_view where, ApiMember& m, std::vector<std::string> names) {
  // The default arity of -1 is refused here, while a handler without parameters has arity 0 and
  // accepts an empty list.
  if (m.handlerArity < 0) throw std::logic_error(std::string(where) + " is not a callback or an event");
  if (static_cast<int>(names.size()) != m.handlerArity) {
    throw std::logic_error(std::string(where) + ": " + std::to_string(names.size()) + " names for a handler of " +
                           std::to_string(m.handlerArity) + " parameters");
  }
  m.handlerNames = std::move(names);
}

std::string BoundName(lua_State* L, const TypeInfo& t) {
  const ClassRecord* rec = StateOf(L)->Record(&t);
  if (rec == nullptr) return "any";
  // A record can exist without a class table, and such a type is also written as "any".
  return rec->classTable == LUA_NOREF ? "any" : rec->name;
}

std::string EnumName(lua_State* L, const std::type_info& t) {
  const ApiRegistry& api = Api(L);
  auto it = api.enumNames.find(std::type_index(t));
  return it == api.enumNames.end() ? "integer" : it->second;
}

}  // namespace engine::lua::detail
