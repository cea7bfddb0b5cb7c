// Parameter names, handler names, Lua types and lines of purpose given at the bindings: what the
// annotation file says of them, and the registrations refused when a name disagrees with what it
// names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/lua/Annotations.h"
#include "engine/lua/Lua.h"

namespace {

using engine::lua::LuaEnv;
using engine::lua::Named;

// Load's callback and onDone both take two values, so a list with one name can be refused by its
// count. size is a plain value that takes no handler names at all.
struct Loader {
  engine::Event<int, std::string> onDone;
  std::function<void(bool)> onReady;
  int size = 0;
  int Load(std::function<void(const std::string&, int)> cb, int retries) {
    // An empty callback is accepted, which agrees with the cb? that the annotations show for it.
    if (cb) cb("x", retries);
    return retries;
  }
};

std::string Annotations(LuaEnv& env) {
  std::ostringstream out;
  engine::lua::WriteAnnotations(env, out);
  return out.str();
}

TEST(ApiNames, TheFileShowsTheNamesTypesAndLinesGivenAtTheBinding) {
  LuaEnv env;
  // Doc and Handler apply to what was bound just before them, so their place in the chain matters.
  // Types come from the C++ signature and names from the binding: "cb(name, size)" becomes
  // fun(name: string, size: integer). A LuaFunction tells nothing about its parameters, so Each
  // spells out the whole signature after the colon.
  env.Class<Loader>("kit.Loader")
      .Doc("Loads things")
      .Constructor<>()
      .Method("Load", &Loader::Load, {"cb(name, size)", "retries"})
      .Doc("Calls cb once")
      .Method("Pick", Named([](Loader&, int n) { return n; }, {"n"}),
              Named([](Loader&, const std::string& s, bool twice) { return twice ? s + s : s; }, {"s", "twice"}))
      .Method("Each", [](Loader&, engine::lua::LuaFunction) {}, {"fn: fun(item: integer): boolean"})
      .Field("onDone", &Loader::onDone)
      .Handler({"code", "text"})
      .Field("onReady", &Loader::onReady)
      .Handler({"ok"})
      .Field("size", &Loader::size);
  // No C++ function stands behind this name, so every type has to be written out, and the question
  // mark marks extra as optional.
  env.DeclareFunction("kit.Helper", {"what: string", "extra?: table"}, "integer", "A helper written in Lua");

  const std::string text = Annotations(env);
  // Of Pick's two overloads the first gets the param lines and the function line; the second
  // becomes an overload line with self as its first parameter.
  const std::vector<std::string> expected = {
      "---Loads things\n---@class kit.Loader\n",
      "---Calls cb once\n---@param cb? fun(name: string, size: integer)\n---@param retries integer\n"
      "---@return integer\nfunction kit.Loader:Load(cb, retries) end",
      "---@param n integer\n---@return integer\n---@overload fun(self: kit.Loader, s?: string, twice?: boolean): string\n"
      "function kit.Loader:Pick(n) end",
      "---@param fn? fun(item: integer): boolean\nfunction kit.Loader:Each(fn) end",
      "---@field onDone Event<fun(code: integer, text: string)>",
      "---@field onReady fun(ok: boolean)",
      "---@field size integer\n",
      "---A helper written in Lua\n---@param what string\n---@param extra? table\n---@return integer\n"
      "function kit.Helper(what, extra) end",
  };
  // Each piece is searched for on its own, so the order of the entries in the text is not fixed by
  // this test.
  for (const auto& e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n--- in ---\n" << text;
  EXPECT_TRUE(engine::lua::UnnamedParameters(env).empty());
}

// A field whose handlers go unnamed is reported, not written with placeholder names unnoticed.
TEST(ApiNames, AnUnnamedHandlerIsReported) {
  LuaEnv env;
  env.Class<Loader>("kit.Loader").Field("onDone", &Loader::onDone).Method("Each", [](Loader&, engine::lua::LuaFunction) {},
                                                                          {"fn"});
  const std::vector<std::string> unnamed = engine::lua::UnnamedParameters(env);
  // Stops the test on a wrong count, because the lines below index the vector.
  ASSERT_EQ(unnamed.size(), 2u);
  EXPECT_EQ(unnamed[0], "kit.Loader.onDone: the parameters of its handlers have no names");
  // A name alone is enough for an ordinary parameter but not for a LuaFunction, whose signature
  // can come only from the binding.
  EXPECT_EQ(unnamed[1], "kit.Loader:Each: callback 'fn' has no signature");
}

TEST(ApiNames, NamesThatDisagreeWithWhatTheyNameAreRefusedWhenBound) {
  struct Case {
    const char* what;
    // The binding is wrapped in a function because the refusal is thrown while binding, and it has
    // to happen inside the try block below.
    std::function<void(LuaEnv&)> bind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"callback names of the wrong count",
       [](LuaEnv& env) { env.Class<Loader>("kit.Loader").Method("Load", &Loader::Load, {"cb(name)", "retries"}); },
       "kit.Loader.Load: 'cb(name)' names 1 parameters of a callback that takes 2"},
      {"callback names for a value that is no callback",
       [](LuaEnv& env) { env.Class<Loader>("kit.Loader").Method("Load", &Loader::Load, {"cb(name, size)", "retries(n)"}); },
       "is not a C++ callback"},
      {"a keyword", [](LuaEnv& env) { env.Function("kit.F", [](int) {}, {"end"}); }, "'end' is no parameter name"},
      {"handler names of the wrong count",
       [](LuaEnv& env) { env.Class<Loader>("kit.Loader").Field("onDone", &Loader::onDone).Handler({"code"}); },
       "kit.Loader.onDone: 1 names for a handler of 2 parameters"},
      {"handler names for a plain value",
       [](LuaEnv& env) { env.Class<Loader>("kit.Loader").Field("size", &Loader::size).Handler({"n"}); },
       "kit.Loader.size is not a callback or an event"},
      {"a declared function's parameter without a type",
       [](LuaEnv& env) { env.DeclareFunction("kit.Helper", {"what"}, ""); }, "'what' gives no type"},
  };
  for (const auto& c : cases) {
    // A new environment for each case, so a class left half bound by one refusal cannot affect the
    // next, which uses the same name.
    LuaEnv env;
    try {
      c.bind(env);
      ADD_FAILURE() << c.what << ": bound without complaint";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
