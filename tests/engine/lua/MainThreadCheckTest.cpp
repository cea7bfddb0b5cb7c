// Lua runs on the thread that made its env: in debug builds any use from another thread stops
// the program at once with a message naming the fault (release builds leave the check out).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/lua/Lua.h"

namespace {

using engine::lua::LuaEnv;
using engine::lua::LuaFunction;
using engine::lua::LuaRef;

#ifndef NDEBUG
TEST(LuaMainThread, UseFromAnotherThreadStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string what;
    std::function<void(LuaEnv&, LuaFunction&)> offThread;
  };
  const std::vector<Case> cases = {
      {"calling a function", [](LuaEnv&, LuaFunction& fn) { fn.Call(); }},
      {"dropping a reference", [](LuaEnv&, LuaFunction& fn) { fn.Reset(); }},
      {"copying a reference", [](LuaEnv&, LuaFunction& fn) { LuaFunction copy = fn; }},
      {"reading a global", [](LuaEnv& env, LuaFunction&) { env.Global().Get<int>("x"); }},
      {"running a chunk", [](LuaEnv& env, LuaFunction&) { env.DoString("x = 2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          LuaEnv env;
          auto fn = env.DoString("x = 1 return function() x = x + 1 end").As<LuaFunction>();
          fn.Call();  // on the env's own thread: fine
          std::thread other([&] { c.offThread(env, fn); });
          other.join();
        },
        "Lua used off its thread");
  }
}
#endif

}  // namespace
