// LuaEnv: chunks, environments, errors at the boundary, require with custom loaders, GC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/lua/Lua.h"

using engine::lua::LoadedChunk;
using engine::lua::LuaEnv;
using engine::lua::LuaError;
using engine::lua::LuaRef;
using engine::lua::LuaTable;

namespace {

namespace fs = std::filesystem;

// The error a chunk raises, or "" when it runs.
std::string ErrorOf(LuaEnv& env, const std::string& code, const std::string& chunk = "test") {
  // Only LuaError is turned into text; an exception of another type passes on to the caller and
  // fails the test. The text is what(), which holds the traceback as well as the message, so the
  // tests search in it with find.
  try {
    // The result of the chunk is dropped, so a chunk that returns an error value instead of
    // raising it also gives "".
    env.DoString(code, chunk);
  } catch (const LuaError& e) {
    return e.what();
  }
  return "";
}

TEST(LuaEnv, DoStringRunsInGlobalsAndReturnsTheFirstResult) {
  LuaEnv env;
  // x has no local, so it stays in the globals after the chunk ends. The second result, 'ignored',
  // is discarded and 40 + 2 gives 42.
  EXPECT_EQ(env.DoString("x = 40; return x + 2, 'ignored'").As<int>(), 42);
  EXPECT_EQ(env.Global().Get<int>("x"), 40);
  EXPECT_TRUE(env.DoString("local y = 1").IsNil());
  // DoString hands its result over as a reference, so nothing may stay on the main stack; a
  // leftover slot would show here.
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaEnv, ChunkRunsInItsEnvironmentTableWithGlobalsAsFallback) {
  LuaEnv env;
  env.DoString("shared = 'global'");
  LuaTable scriptEnv = env.NewTable();
  LuaTable meta = env.NewTable();
  // Reads of names that scriptEnv lacks go on to the globals through __index. Without a
  // __newindex, writes stay in scriptEnv itself, which is why the chunk finds shared while mine
  // and Awake land in its own table.
  meta.RawSet("__index", env.Global());
  scriptEnv.SetMetatable(meta);
  scriptEnv.RawSet("self", 7);

  // Awake keeps scriptEnv as its environment from the moment it is created, so it still finds mine
  // when C++ calls it later.
  env.DoString("mine = shared .. '+' .. self; function Awake() return mine end", "behaviour", scriptEnv);

  EXPECT_EQ(scriptEnv.RawGet<std::string>("mine"), "global+7");
  EXPECT_TRUE(scriptEnv.Has("Awake"));
  EXPECT_FALSE(env.Global().Has("mine"));
  EXPECT_FALSE(env.Global().Has("Awake"));
  EXPECT_EQ(scriptEnv.Get<engine::lua::LuaFunction>("Awake").Call<std::string>(), "global+7");
}

TEST(LuaEnv, ErrorsCarryTheChunkNameMessageAndTraceback) {
  LuaEnv env;
  try {
    // The error is raised on the second line, so the position in front of the message reads
    // ui.main:2:. inner() is called as a statement, not as a tail call, so both frames are there
    // for the traceback.
    env.DoString("local function inner()\n  error('boom')\nend\ninner()\n", "ui.main");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "ui.main:2: boom");
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    EXPECT_NE(e.traceback().find("inner"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("ui.main:2: boom\nstack traceback:"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaEnv, SyntaxErrorsAndNonStringErrorsReachCpp) {
  LuaEnv env;
  // The first row fails while compiling, the others while running. A table without __tostring has
  // no text of its own, so a message naming its type stands in for it; with __tostring, the text
  // it returns is used.
  const struct {
    const char* code;
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"x = = 1", "broken", "broken:1:"},
      {"error({code = 1})", "t", "(error object is a table value)"},
      {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "t", "custom"},
      {"local t = nil; return t.field", "nilindex", "nilindex:1: attempt to index a nil value"},
      {"return 1 + {}", "arith", "attempt to perform arithmetic"},
  };
  // The rows share one env, so stack slots left behind by any failure would add up and show in the
  // lua_gettop check at the end.
  for (const auto& c : cases) {
    EXPECT_NE(ErrorOf(env, c.code, c.chunk).find(c.expected), std::string::npos) << c.code;
  }
  // The env stays usable after every failure.
  EXPECT_EQ(env.DoString("return 5").As<int>(), 5);
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaEnv, PrecompiledChunksAreRefused) {
  LuaEnv env;
  // string.dump returns the compiled form of the function as a byte string. It can contain zero
  // bytes, so it must travel as a std::string with its length and not as a C string.
  const std::string bytes = env.DoString("return string.dump(function() return 1 end)").As<std::string>();
  EXPECT_NE(ErrorOf(env, bytes).find("binary chunk"), std::string::npos);

  // Scripts cannot load them either, by any of the standard ways.
  const fs::path dir = fs::temp_directory_path() / ("qm-chunks-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running at the same time out of each other's
  // files. Each temporary stream below closes at the end of its statement, so both files are
  // complete before Lua opens them.
  fs::create_directories(dir);
  { std::ofstream(dir / "compiled.lua", std::ios::binary) << bytes; }
  { std::ofstream(dir / "plain.lua", std::ios::binary) << "return 7"; }
  env.Global().Set("dir", dir.string());
  env.Global().Set("bytes", bytes);
  // This replaces the whole path, so require looks for Lua files in this directory alone:
  // 'compiled' becomes dir/compiled.lua.
  env.DoString("package.path = dir .. '/?.lua'");
  const std::vector<std::string> refused = {
      "return load(bytes)", "return load(bytes, 'x', 'b')", "return loadfile(dir .. '/compiled.lua')",
      "return loadfile(dir .. '/compiled.lua', 'b')", "return dofile(dir .. '/compiled.lua')",
      "return require('compiled')"};
  for (const auto& code : refused) {
    // load and loadfile report failure by returning nil and a message: ok is true, f is nil and e
    // is the text. dofile and require raise: ok is false and f is the text. The expression picks
    // the text in both cases. Had the bytes been accepted, f would be a function or its result,
    // and the expected words would be missing.
    const std::string err = env.DoString("local ok, f, e = pcall(function() " + code +
                                         " end) return tostring(ok and (e or f) or f)")
                                .As<std::string>();
    EXPECT_NE(err.find("binary chunk"), std::string::npos) << code << ": " << err;
  }
  // The same three routes still accept source text, each giving 7, so the refusal depends on the
  // content and not on the route.
  EXPECT_EQ(env.DoString("return require('plain') + dofile(dir .. '/plain.lua') + loadfile(dir .. '/plain.lua')()")
                .As<int>(),
            21);
  fs::remove_all(dir);
}

TEST(LuaEnv, OutOfMemoryIsALuaErrorAtTheBoundary) {
  LuaEnv env;
  env.Function("grab", []() -> int { throw std::bad_alloc(); });
  // Out of memory in C++ is Lua's memory error: scripts can catch it.
  EXPECT_EQ(env.DoString("local ok, e = pcall(grab) return tostring(ok) .. ' ' .. e").As<std::string>(),
            "false not enough memory");

  // Past the cap, Lua's own allocations fail the same way and reach C++ as LuaError.
  env.SetMemoryLimit(env.MemoryBytes() + 256 * 1024);
  try {
    // Each turn makes a table that t keeps reachable, so collecting cannot free it and the 256 KiB
    // of room above the current use runs out long before 1e9 turns. t is local, so all of it
    // becomes garbage once the error has left the chunk.
    env.DoString("local t = {} for i = 1, 1e9 do t[i] = { i } end");
    ADD_FAILURE() << "the loop finished";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "not enough memory");
  }
  // With the heap full, a bound function running out is the same memory error.
  env.DoString("pcall(function() while true do fill = { fill } end end)");
  // fill is a global, so the chain built before the failure stays reachable and the heap stays
  // close to its cap while grab throws.
  try {
    env.DoString("grab()", "full");
    ADD_FAILURE() << "grab returned";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "not enough memory");
  }
  // Clearing fill makes the chain garbage, a limit of 0 lifts the cap, and the full collection
  // then frees the memory, so the loop below can allocate normally.
  env.DoString("fill = nil");
  env.SetMemoryLimit(0);
  env.FullGc();
  EXPECT_EQ(env.DoString("local t = {} for i = 1, 1000 do t[i] = i end return #t").As<int>(), 1000);
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST(LuaEnv, LoadCompilesWithoutRunning) {
  LuaEnv env;
  // Compiling leaves counter untouched. The first call finds nil, falls back to 0 and returns 1;
  // the second reads that 1 and returns 2, so one compiled chunk can be run repeatedly.
  auto fn = env.Load("counter = (counter or 0) + 1; return counter", "count");
  EXPECT_FALSE(env.Global().Has("counter"));
  EXPECT_EQ(fn.Call<int>(), 1);
  EXPECT_EQ(fn.Call<int>(), 2);
}

TEST(LuaEnv, RequireAsksCustomLoadersFirstInOrder) {
  LuaEnv env;
  std::vector<std::string> asked;
  // Returning nullopt passes the question on to the next loader. The module chunk reads its own
  // name from '...', since require passes the name to the chunk it loads.
  env.AddLoader([&](const std::string& name) -> std::optional<LoadedChunk> {
    asked.push_back("first:" + name);
    if (name == "ui.main") return LoadedChunk{"return { from = 'first', name = ... }", "main/lua/ui/main.lua"};
    return std::nullopt;
  });
  // This loader serves ui.main too, so the result 'first' below can only come from the order in
  // which the loaders were added.
  env.AddLoader([&](const std::string& name) -> std::optional<LoadedChunk> {
    asked.push_back("second:" + name);
    if (name == "ui.main" || name == "util") return LoadedChunk{"return { from = 'second' }", name};
    return std::nullopt;
  });
  // A module in package.preload is shadowed by a custom loader that serves the same name.
  env.DoString("package.preload['ui.main'] = function() return { from = 'preload' } end");

  EXPECT_EQ(env.DoString("return require('ui.main').from").As<std::string>(), "first");
  EXPECT_EQ(env.DoString("return require('ui.main').name").As<std::string>(), "ui.main");
  EXPECT_EQ(env.DoString("return require('util').from").As<std::string>(), "second");
  // ui.main is required twice but asked for once, because require keeps the result in
  // package.loaded. util is declined by the first loader and so reaches the second.
  EXPECT_EQ(asked, (std::vector<std::string>{"first:ui.main", "first:util", "second:util"}));

  // Modules no custom loader serves go on to the standard searchers.
  env.DoString("package.preload['std'] = function() return 'standard' end");
  EXPECT_EQ(env.DoString("return require('std')").As<std::string>(), "standard");
}

TEST(LuaEnv, RequireFailuresNameTheModule) {
  LuaEnv env;
  // The names take four routes: code that does not compile, code that raises when run, a loader
  // that throws a C++ exception, and a name the loader declines.
  env.AddLoader([](const std::string& name) -> std::optional<LoadedChunk> {
    if (name == "broken") return LoadedChunk{"local = 1", "main/lua/broken.lua"};
    if (name == "raises") return LoadedChunk{"local x = 1\nerror('at load')", "main/lua/raises.lua"};
    if (name == "missing") throw std::runtime_error("no such script: missing");
    return std::nullopt;
  });
  // Each part must occur somewhere in the error text, so the module name, file and position are
  // checked without fixing the words between them.
  const struct {
    const char* module;
    std::vector<std::string> parts;
  } cases[] = {
      {"broken", {"error loading module 'broken' from 'main/lua/broken.lua'", "main/lua/broken.lua:1:"}},
      {"raises", {"main/lua/raises.lua:2: at load"}},
      {"missing", {"no such script: missing"}},
      {"nowhere", {"module 'nowhere' not found", "no custom loader provided 'nowhere'"}},
  };
  for (const auto& c : cases) {
    const std::string err = ErrorOf(env, std::string("require('") + c.module + "')");
    for (const auto& part : c.parts) EXPECT_NE(err.find(part), std::string::npos) << c.module << ": " << err;
  }
}

TEST(LuaEnv, FullGcAndTicksCollectGarbage) {
  LuaEnv env;
  // Mode 'v' makes probe hold its values weakly. Nothing else refers to the new table, so one full
  // collection must clear the entry.
  env.DoString("probe = setmetatable({}, {__mode = 'v'}); probe[1] = {}");
  env.FullGc();
  EXPECT_TRUE(env.DoString("return probe[1] == nil").As<bool>());

  env.DoString("probe[1] = {}; for i = 1, 1000 do local t = {i} end");
  int ticks = 0;
  // The limit keeps the test from hanging when ticks do not advance the collector; the check after
  // the loop fails once it is reached.
  while (!env.DoString("return probe[1] == nil").As<bool>() && ticks < 100000) {
    env.Tick();
    ++ticks;
  }
  EXPECT_LT(ticks, 100000) << "incremental steps never finished a cycle";
  EXPECT_GT(env.MemoryBytes(), 0u);
}

TEST(LuaEnv, UnprotectedErrorsBecomeLuaErrorsInsteadOfAborting) {
  LuaEnv env;
  env.DoString("trap = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})");
  lua_State* L = env.State();
  // A raw API call outside any protected call: the panic handler turns the error into LuaError.
  try {
    lua_getglobal(L, "trap");
    // trap has no x, so this plain read runs the __index handler, which raises with no protected
    // call around it.
    lua_getfield(L, -1, "x");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("no field x"), std::string::npos);
  }
  // lua_getglobal had pushed trap and nothing here pops it, so an empty stack shows that the error
  // path clears it.
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(env.DoString("return 1").As<int>(), 1);
}

TEST(LuaEnv, NullHelperForScripts) {
  LuaEnv env;
  EXPECT_TRUE(env.DoString("return engine.IsNull(nil)").As<bool>());
  EXPECT_TRUE(env.DoString("return engine.IsNull()").As<bool>());
  EXPECT_FALSE(env.DoString("return engine.IsNull({})").As<bool>());
  // false is a value, so it is not null, although Lua treats both false and nil as untrue in a
  // condition.
  EXPECT_FALSE(env.DoString("return engine.IsNull(false)").As<bool>());
}

TEST(LuaEnv, NamespacesFunctionsAndValuesAtDottedNames) {
  LuaEnv env;
  // The missing tables along the path are created here, so A.B already exists when Twice is placed
  // in it.
  env.Namespace("A.B.C");
  env.Function("A.B.Twice", [](int x) { return 2 * x; }, {"x"});
  env.Function("Join", [](const std::string& a, const std::string& b) { return a + b; }, {"a", "b"});
  env.Set("A.B.C.answer", 42);
  EXPECT_EQ(env.DoString("return type(A.B.C)").As<std::string>(), "table");
  EXPECT_EQ(env.DoString("return A.B.Twice(21)").As<int>(), 42);
  EXPECT_EQ(env.DoString("return Join('a', 'b')").As<std::string>(), "ab");
  EXPECT_EQ(env.DoString("return A.B.C.answer").As<int>(), 42);
  // An empty part between two dots is refused with a C++ exception, not a LuaError. The same holds
  // below for a path that leads through a number, where x has no table to go into.
  EXPECT_THROW(env.Namespace("A..B"), std::invalid_argument);
  env.Set("notTable", 1);
  EXPECT_THROW(env.Namespace("notTable.x"), std::invalid_argument);
}

}  // namespace
