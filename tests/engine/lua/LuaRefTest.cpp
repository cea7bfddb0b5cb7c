// References to Lua values: lifetime, tables, typed calls and their errors.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/lua/Lua.h"

using engine::lua::LuaEnv;
using engine::lua::LuaError;
using engine::lua::LuaFunction;
using engine::lua::LuaRef;
using engine::lua::LuaTable;

namespace {

// Whether the value stored in the weak table `probe` under `key` was collected.
bool Collected(LuaEnv& env, const char* key) {
  // A weak entry goes away only when a collection clears it, so without this step a dead value
  // could still be read and would count as alive.
  env.FullGc();
  return env.DoString(std::string("return probe['") + key + "'] == nil").As<bool>();
}

TEST(LuaRef, ReferencesKeepValuesAliveUntilDropped) {
  LuaEnv env;
  // probe holds the table weakly, which leaves the global held as its one strong holder in Lua.
  // Once that is cleared, only references in C++ can keep it alive.
  env.DoString("probe = setmetatable({}, {__mode = 'v'}); probe.t = {}; held = probe.t");
  // The counts below are compared with this starting value, so references the env may hold for
  // itself do not matter.
  const long before = env.LiveReferences();
  {
    // The table returned by Global() is a temporary that is gone at the end of the statement, so
    // ref alone adds to the count.
    LuaRef ref = env.Global().Get("held");
    EXPECT_EQ(env.LiveReferences(), before + 1);
    LuaRef copy = ref;
    // Moving hands the reference over instead of making another: copy becomes nil, and ref and
    // moved together add two to the count, not three.
    LuaRef moved = std::move(copy);
    EXPECT_TRUE(copy.IsNil());
    EXPECT_TRUE(moved == ref);
    EXPECT_EQ(env.LiveReferences(), before + 2);
    env.DoString("held = nil");
    EXPECT_FALSE(Collected(env, "t"));
    ref.Reset();
    EXPECT_FALSE(Collected(env, "t")) << "still held by the moved copy";
  }
  // moved was the last holder and died with the block, so the entry clears and the count is back
  // at its start.
  EXPECT_TRUE(Collected(env, "t"));
  EXPECT_EQ(env.LiveReferences(), before);
}

TEST(LuaRef, TypesConversionsAndEquality) {
  LuaEnv env;
  // t and u name one table, which the equality check below relies on. The name none is not set, so
  // reading it gives nil.
  env.DoString("n = 42; s = 'text'; f = 1.5; t = {}; u = t; fn = print");
  LuaTable g = env.Global();
  const struct {
    const char* name;
    int type;
  } types[] = {{"n", LUA_TNUMBER}, {"s", LUA_TSTRING}, {"t", LUA_TTABLE}, {"fn", LUA_TFUNCTION}, {"none", LUA_TNIL}};
  for (const auto& t : types) EXPECT_EQ(g.Get(t.name).Type(), t.type) << t.name;

  EXPECT_EQ(g.Get("n").As<int64_t>(), 42);
  // A number can be read as text, while the text in s cannot be read as a number and throws below.
  EXPECT_EQ(g.Get("n").As<std::string>(), "42");
  EXPECT_DOUBLE_EQ(g.Get("f").As<double>(), 1.5);
  EXPECT_TRUE(g.Get("n").Is<int>());
  // 1.5 has no exact integer value, so Is says no and As<int> throws instead of cutting it down to
  // 1.
  EXPECT_FALSE(g.Get("f").Is<int>());
  EXPECT_FALSE(g.Get("s").Is<int>());
  EXPECT_EQ(g.Get("none").As<std::optional<int>>(), std::nullopt);
  // nil passes as an absent table, just as it gives an empty optional. A plain int has no absent
  // state, so reading nil as one throws.
  EXPECT_TRUE(g.Get("none").Is<LuaTable>());
  EXPECT_THROW(g.Get("none").As<int>(), LuaError);
  EXPECT_THROW(g.Get("s").As<int>(), LuaError);
  EXPECT_THROW(g.Get("f").As<int>(), LuaError);
  EXPECT_THROW(g.Get("s").As<uint8_t>(), LuaError);
  env.DoString("big = 300");
  // 300 is above 255, the largest uint8_t, so the conversion throws instead of wrapping round to
  // 44. It fits in uint16_t, so the next line succeeds.
  EXPECT_THROW(g.Get("big").As<uint8_t>(), LuaError);
  EXPECT_EQ(g.Get("big").As<uint16_t>(), 300);

  EXPECT_TRUE(g.Get("t") == g.Get("u"));
  EXPECT_FALSE(g.Get("t") == g.Get("s"));
  // Building a typed reference from a value of the wrong type throws invalid_argument, whereas a
  // failed As throws LuaError.
  EXPECT_THROW(LuaTable(g.Get("s")), std::invalid_argument);
  EXPECT_THROW(LuaFunction(g.Get("t")), std::invalid_argument);
}

TEST(LuaTable, FieldsMetatablesAndIteration) {
  LuaEnv env;
  LuaTable t = env.NewTable();
  t.Set("name", "ui");
  t.Set(1, 10);
  t.RawSet(2, 20);
  t.Set("list", std::vector<int>{1, 2, 3});
  t.Set("map", std::map<std::string, int>{{"a", 1}, {"b", 2}});
  EXPECT_EQ(t.Get<std::string>("name"), "ui");
  EXPECT_EQ(t.RawGet<int>(1), 10);
  // Only the sequence at the keys 1 and 2 counts towards the length; the entries under text keys
  // do not.
  EXPECT_EQ(t.Length(), 2u);
  EXPECT_TRUE(t.Has("name"));
  EXPECT_FALSE(t.Has("other"));
  EXPECT_EQ(t.Get<std::vector<int>>("list"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((t.Get<std::map<std::string, int>>("map")), (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  // A Lua table cannot have nil as a key, so an empty reference is refused with a C++ exception.
  EXPECT_THROW(t.RawSet(LuaRef(), 1), std::invalid_argument);
  // Ordered maps are maps too (a Lua table has no order; the entries survive the trip).
  t.Set("ordered", nlohmann::ordered_map<std::string, int>{{"z", 26}, {"a", 1}});
  const auto ordered = t.Get<nlohmann::ordered_map<std::string, int>>("ordered");
  EXPECT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered.at("z"), 26);
  EXPECT_EQ(ordered.at("a"), 1);
  // nullptr is stored as nil, which removes the entry, so the walk below does not meet it.
  t.RawSet("ordered", nullptr);

  std::map<std::string, std::string> seen;
  // Integer keys are read as text, so 1 becomes "1". Tables have no text form here and are
  // recorded as a marker word. seen is sorted by key, so the order of the walk, which Lua leaves
  // open, does not affect the comparison.
  t.ForEach([&](const LuaRef& k, const LuaRef& v) { seen[k.As<std::string>()] = v.Type() == LUA_TTABLE ? "table" : v.As<std::string>(); });
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"1", "10"}, {"2", "20"}, {"name", "ui"}, {"list", "table"}, {"map", "table"}}));

  // Get and Set honour metamethods; RawGet and RawSet do not.
  env.DoString("log = {}");
  LuaTable meta = env.DoString(R"(return {
    __index = function(t, k) return 'default:' .. k end,
    __newindex = function(t, k, v) table.insert(log, k) rawset(t, k, v) end,
  })").As<LuaTable>();
  t.SetMetatable(meta);
  EXPECT_TRUE(t.Metatable() == meta);
  EXPECT_EQ(t.Get<std::string>("missing"), "default:missing");
  EXPECT_TRUE(t.RawGet("missing").IsNil());
  // __newindex runs only for keys the table lacks, as here. It logs the key and stores the value
  // with rawset; a plain assignment inside it would call it again without end. RawSet goes round
  // it, so quiet is missing from the log.
  t.Set("fresh", 1);
  t.RawSet("quiet", 1);
  EXPECT_EQ(env.DoString("return table.concat(log, ',')").As<std::string>(), "fresh");
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaTable, ErrorsInsideMetamethodsCarryTheTraceback) {
  LuaEnv env;
  LuaTable t = env.DoString("return setmetatable({}, {__index = function(t, k) error('no ' .. k) end})", "meta").As<LuaTable>();
  try {
    // The error comes out of the __index function, not out of Get itself, so the message carries
    // the name and line of the chunk that defined it.
    t.Get("field");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "meta:1: no field");
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(env.State()), 0);
  // A default-made LuaTable belongs to no env, so there is no Lua state to raise an error in, and
  // a logic_error is thrown instead.
  EXPECT_THROW(LuaTable().Get("x"), std::logic_error);
}

TEST(LuaFunction, TypedCalls) {
  LuaEnv env;
  env.DoString(R"(
    function add(a, b) return a + b end
    function greet(name) return 'hello ' .. name end
    function pair(x) return x, x * 2, tostring(x) end
    function count(t) return #t end
    function sumMap(m) local s = 0 for _, v in pairs(m) do s = s + v end return s end
    function maybe(x) if x then return x end end
    function setGlobal(v) stored = v end
  )");
  LuaTable g = env.Global();
  EXPECT_EQ(g.Get<LuaFunction>("add").Call<int>(2, 3), 5);
  EXPECT_DOUBLE_EQ(g.Get<LuaFunction>("add").Call<double>(0.5, 0.25), 0.75);
  EXPECT_EQ(g.Get<LuaFunction>("greet").Call<std::string>("lua"), "hello lua");
  EXPECT_EQ(g.Get<LuaFunction>("greet").Call<std::string>(std::string("world")), "hello world");
  // The tuple takes one Lua result for each element: 4 itself, 4 * 2 = 8, and the text "4".
  EXPECT_EQ((g.Get<LuaFunction>("pair").Call<std::tuple<int, int, std::string>>(4)), std::make_tuple(4, 8, std::string("4")));
  // The vector arrives as a sequence, so # gives 3. The map in the next call arrives as a table
  // with the values 1 and 2, which add up to 3.
  EXPECT_EQ(g.Get<LuaFunction>("count").Call<int>(std::vector<std::string>{"a", "b", "c"}), 3);
  EXPECT_EQ(g.Get<LuaFunction>("sumMap").Call<int>(std::map<std::string, int>{{"x", 1}, {"y", 2}}), 3);
  // Without an argument x is nil and maybe returns no value at all. The missing result reads as an
  // empty optional instead of an error.
  EXPECT_EQ(g.Get<LuaFunction>("maybe").Call<std::optional<int>>(), std::nullopt);
  EXPECT_EQ(g.Get<LuaFunction>("maybe").Call<std::optional<int>>(9), 9);
  // A reference can be passed as an argument and reaches Lua as the value it refers to, so stored
  // and add are the same function afterwards.
  g.Get<LuaFunction>("setGlobal").Call(g.Get("add"));
  EXPECT_TRUE(g.Get("stored") == g.Get("add"));
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaFunction, ErrorsBecomeLuaErrorsAndLeaveTheStackBalanced) {
  LuaEnv env;
  env.DoString("function fails(x)\n  local y = x.field\nend\nfunction word() return 'w' end", "script");
  LuaTable g = env.Global();
  try {
    g.Get<LuaFunction>("fails").Call();
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("script:2: attempt to index a nil value"), std::string::npos) << e.message();
    EXPECT_NE(e.traceback().find("in function 'fails'"), std::string::npos) << e.traceback();
  }
  try {
    // The Lua call succeeds here; what fails is turning its result 'w' into an int. The message
    // counts results from 1.
    g.Get<LuaFunction>("word").Call<int>();
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "bad result #1 (number expected, got string)");
  }
  // An empty function reference throws LuaError when called, unlike an empty table, whose use
  // throws logic_error.
  EXPECT_THROW(LuaFunction().Call(), LuaError);
  // An argument that cannot reach Lua (its class is not bound) fails before the call.
  struct Unbound {};
  EXPECT_THROW(g.Get<LuaFunction>("fails").Call(Unbound{}), std::logic_error);
  // A good argument comes before the bad one here, so whatever was prepared for it must be undone
  // as well. The stack checks at the end would show a leftover.
  EXPECT_THROW(g.Get<LuaFunction>("fails").Call(1, Unbound{}), std::logic_error);
  EXPECT_EQ(g.Get<LuaFunction>("word").Call<std::string>(), "w");
  EXPECT_EQ(lua_gettop(env.State()), 0);
  // The thread calls run on is back at rest: just its message handler.
  EXPECT_EQ(lua_gettop(engine::lua::detail::StateOf(env.State())->caller), 1);
}

TEST(LuaFunction, HostCalledCodeSeesTheMainThreadAndCannotDisturbTheCallingThread) {
  LuaEnv env;
  // Calls from the host run on a separate thread of the env, yet coroutine.running must report the
  // main thread to the script.
  EXPECT_TRUE(env.DoString("local co, isMain = coroutine.running(); return isMain").As<bool>());
  EXPECT_FALSE(env.DoString("return coroutine.isyieldable()").As<bool>());
  // Inside a real coroutine the second result of coroutine.running must stay false. resume puts
  // true in front of it, so select(2, ...) picks that false, and comparing it with false gives
  // true.
  EXPECT_TRUE(env.DoString(R"(
    local co = coroutine.create(function() return select(2, coroutine.running()) end)
    return select(2, coroutine.resume(co)) == false
  )").As<bool>());
  // Attempts to close or resume "the running thread" fail as they would on the main thread.
  env.DoString(R"(
    caller = coroutine.running()
    closer = setmetatable({}, {__index = function() return coroutine.close(caller) end})
    resumer = setmetatable({}, {__index = function() return coroutine.resume(caller) end})
  )");
  // coroutine.close raises for a running thread, while coroutine.resume returns false and a
  // message. So the first read throws and the second yields the value false.
  EXPECT_THROW(env.Global().Get<LuaTable>("closer").Get("x"), LuaError);
  EXPECT_FALSE(env.Global().Get<LuaTable>("resumer").Get<bool>("x"));
  // After both attempts the calling thread must still run chunks, and the error below must still
  // get its traceback, which shows that the message handler survived.
  EXPECT_EQ(env.DoString("return 20 + 22").As<int>(), 42);
  try {
    env.DoString("error('still traced')", "late");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "late:1: still traced");
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
  }
}

TEST(LuaFunction, CallsMadeFromInsideACoroutineUseTheMainState) {
  LuaEnv env;
  // twice is declared after env, so it is released before the env closes.
  LuaFunction twice = env.DoString("return function(x) return 2 * x end").As<LuaFunction>();
  // The lambda captures twice by reference and reads it at each call, so a function stored through
  // Keep is used from the next call on.
  env.Function("Twice", [&](int x) { return twice.Call<int>(x); }, {"x"});
  env.Function("Keep", [&](LuaFunction f) { twice = std::move(f); }, {"f"});
  // The first resume doubles 5 and yields 10. The second stores the tripling function, so
  // Twice(10) now returns 30, and the sum is 10 * 1000 + 30. Clearing co and collecting then
  // removes the coroutine in which that function was created.
  EXPECT_EQ(env.DoString(R"(
    local co = coroutine.create(function(a)
      local b = Twice(a)
      coroutine.yield(b)
      Keep(function(x) return 3 * x end)
      return Twice(b)
    end)
    local _, first = coroutine.resume(co, 5)
    local _, second = coroutine.resume(co)
    co = nil
    collectgarbage()
    return first * 1000 + second
  )").As<int>(), 10 * 1000 + 30);
  // A reference made inside the (now collected) coroutine still works.
  EXPECT_EQ(twice.Call<int>(7), 21);
}

}  // namespace
