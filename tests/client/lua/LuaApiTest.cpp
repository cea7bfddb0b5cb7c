// The annotation file of the Lua surface (quillmere-content lua-api): every name scripts can reach
// in a freshly bound environment appears in it, found by walking the environment's own tables (not
// the record the file is written from), with its types where the bindings know them; and the file
// is Lua the language server can read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/Bindings.h"
#include "engine/lua/Annotations.h"
#include "engine/lua/Lua.h"
#include "support/Command.h"
#include "support/Requirements.h"
#include "support/TestPlayer.h"

namespace {

using engine::lua::LuaEnv;

// Runs the tool through the shell and returns what it printed; 2>&1 folds its error output in, so
// a failed assertion can show it. status gets the exit code, or -1 when the pipe could not be
// opened or the process did not exit normally.
std::string RunApiCommand(const std::filesystem::path& out, int& status) {
  const std::string cmd = std::string(QM_BINARY_DIR) + "/bin/quillmere-content lua-api -o " + out.string() + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string text;
  if (pipe == nullptr) {
    status = -1;
    return text;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  // The loop has read to end of file, so pclose has just the child's end to wait for. It returns a
  // wait status rather than the exit code, hence the decoding.
  const int s = pclose(pipe);
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return text;
}

// The string keys of the table behind a registry reference. LUA_NOREF gives an empty list, and the
// Lua stack is left as it was found.
std::vector<std::string> KeysOf(lua_State* L, int ref) {
  std::vector<std::string> keys;
  if (ref == LUA_NOREF) return keys;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // Dropping the value leaves the key on top, where the next lua_next needs it. The type is
    // tested before lua_tostring because that call turns a number key into a string in place,
    // which would confuse the traversal.
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -1));
  }
  lua_pop(L, 1);
  return keys;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The block of a class: from its ---@class line to the next class, enumeration or table.
std::string ClassBlock(const std::string& text, const std::string& name) {
  // The leading line break ties the match to the start of a line. What follows the name, a line
  // break or " :", keeps a class from matching a longer name that begins the same way.
  const std::string head = "\n---@class " + name;
  size_t at = text.find(head + "\n");
  if (at == std::string::npos) at = text.find(head + " :");
  if (at == std::string::npos) return {};
  // The search starts one past the block's own header, which it would otherwise find again. npos
  // is the largest size_t, so the minimum below is right when either marker is absent.
  size_t end = text.find("\n---@class ", at + 1);
  const size_t nextEnum = text.find("\n---@enum ", at + 1);
  end = std::min(end, nextEnum);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every global path below the standard library, through plain tables (class tables stop the walk:
// their members are checked per class).
void WalkGlobals(lua_State* L, const std::string& path, std::set<const void*>& classTables,
                 std::set<const void*>& seen, std::vector<std::string>& paths) {
  // The table to walk must be on top of the stack; it is still there on return, since lua_next
  // removes the last key when it ends.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      const std::string child = path.empty() ? lua_tostring(L, -2) : path + "." + lua_tostring(L, -2);
      paths.push_back(child);
      // A table reachable under two names is listed under both but entered once, which also ends
      // cycles.
      if (lua_istable(L, -1) && classTables.count(lua_topointer(L, -1)) == 0 && seen.insert(lua_topointer(L, -1)).second) {
        WalkGlobals(L, child, classTables, seen, paths);
      }
    }
    lua_pop(L, 1);
  }
}

// The character after the path matters: without it "A.B" would be satisfied by a line declaring
// "A.Bc".
bool Declared(const std::string& text, const std::string& path) {
  return Has(text, "\nfunction " + path + "(") || Has(text, "\n" + path + " = ") || Has(text, "\n---@enum " + path + "\n") ||
         Has(text, "\n---@class " + path + "\n") || Has(text, "\n---@class " + path + " :");
}

TEST(LuaApiTest, EveryBoundNameIsInTheAnnotationFileWithItsTypes) {
  tests::TempDir dir;
  const auto file = dir.path() / "quillmere.lua";
  int status = 0;
  const std::string output = RunApiCommand(file, status);
  ASSERT_EQ(status, 0) << output;
  const std::string text = "\n" + tests::ReadFile(file);

  LuaEnv env;
  BindAll(env);
  lua_State* L = env.State();
  auto* st = engine::lua::detail::StateOf(L);

  std::set<const void*> classTables;
  size_t classes = 0;
  for (const auto& rec : st->classes) {
    if (!rec || rec->classTable == LUA_NOREF) continue;
    ++classes;
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->classTable);
    classTables.insert(lua_topointer(L, -1));
    lua_pop(L, 1);
    const std::string block = ClassBlock(text, rec->name);
    ASSERT_FALSE(block.empty()) << "class " << rec->name << " is missing";
    for (int ref : {rec->members, rec->setters}) {
      for (const std::string& m : KeysOf(L, ref)) {
        EXPECT_TRUE(Has(block, "\n---@field " + m + " ") || Has(block, "\nfunction " + rec->name + ":" + m + "("))
            << rec->name << ":" << m;
      }
    }
    for (int ref : {rec->classTable, rec->staticGetters, rec->staticSetters}) {
      for (const std::string& m : KeysOf(L, ref)) {
        EXPECT_TRUE(Has(block, "\n---@field " + m + " ") || Has(block, "\nfunction " + rec->name + "." + m + "(") ||
                    Declared(text, rec->name + "." + m))
            << rec->name << "." << m;
      }
    }
  }
  EXPECT_GT(classes, 50u) << "the client binds far more classes than that";

  // Names outside the classes: namespaces, enumerations, functions, values, aliases.
  std::set<std::string> standard;
  {
    lua_State* S = luaL_newstate();
    luaL_openlibs(S);
    lua_pushglobaltable(S);
    lua_pushnil(S);
    while (lua_next(S, -2) != 0) {
      lua_pop(S, 1);
      standard.insert(lua_tostring(S, -1));
    }
    lua_close(S);
  }
  std::vector<std::string> paths;
  std::set<const void*> seen;
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && standard.count(lua_tostring(L, -2)) == 0) {
      const std::string name = lua_tostring(L, -2);
      paths.push_back(name);
      if (lua_istable(L, -1) && classTables.count(lua_topointer(L, -1)) == 0 && seen.insert(lua_topointer(L, -1)).second) {
        WalkGlobals(L, name, classTables, seen, paths);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  for (const std::string& p : paths) {
    const size_t dot = p.rfind('.');
    // Enumeration members are listed inside their table.
    const bool enumMember = dot != std::string::npos && Has(text, "\n---@enum " + p.substr(0, dot) + "\n") &&
                            Has(text, "\n  " + p.substr(dot + 1) + " = ");
    EXPECT_TRUE(Declared(text, p) || enumMember) << p;
  }

  // Types come from the bindings.
  const std::vector<std::string> typed = {
      "---@param version1? string\n---@param version2? string\n---@return integer\nfunction "
      "AssetsManager.AssetsUpdate.Manifests.Manifest.CompareVersion(version1, version2) end",
      "---@field onCompleted Event<fun(result: AssetsManager.AssetsUpdate.ECompleteResult)>",
      // Names and optional markers at the binding: a timer's callback, interval and count are
      // needed, the user data and the time-scale switch may be left out.
      "---@param cb? fun(userData: any)\n---@param interval number\n---@param times integer\n"
      "---@param userData? any\n---@param ignoreTimeScale? boolean\n---@return integer\n"
      "function Timer:SetInterval(cb, interval, times, userData, ignoreTimeScale) end",
      // Each callback list of a socket says what its handlers get.
      "---@field EventRecvPacket NetworkCore.SocketCallbacks.RecvPacket read-only",
      "---@param handler? fun(id: integer, body: string)\n---@return integer\n"
      "function NetworkCore.SocketCallbacks.RecvPacket:Add(handler) end",
      "---@param handler? fun()\n---@return integer\nfunction NetworkCore.SocketCallbacks.Connected:Add(handler) end",
      "---@param handler? fun(reason: NetworkCore.NetworkReason)\n---@return integer\n"
      "function NetworkCore.SocketCallbacks.Closed:Add(handler) end",
      "---@field onClick fun(go: engine.SceneObject)",
      // A line of purpose, for a class and for a member whose name does not say it all.
      "\n---Timeouts and intervals driven by the frame, in game time (scaled, pausable) or real time\n"
      "---@class Timer : engine.Component\n",
      "\n---Calls cb once, delay seconds from now; gives the timer's id\n---@param cb? fun(userData: any)\n",
      "---@enum NetworkCore.NetworkReason\nNetworkCore.NetworkReason = {\n  None = 0,\n  ConnectError = 1,",
      "---@enum AssetsManager.AssetsUpdate.ECompleteResult\nAssetsManager.AssetsUpdate.ECompleteResult = {\n  Success = 0,",
      "---@class AssetsManager.AssetsMgr : engine.Component\n",
      "---@field moduleNames string[] read-only",
      "---@field appId string static\n",
      "---@param leftAssets? AssetsManager.AssetsUpdate.Manifests.AssetItem[]\n---@param rightAssets? "
      "AssetsManager.AssetsUpdate.Manifests.AssetItem[]\n---@return AssetsManager.AssetsUpdate.Manifests.AssetItem[]\n"
      "---@overload fun(leftAssets?: AssetsManager.AssetsUpdate.Manifests.AssetItem[], rightAssets?: "
      "AssetsManager.AssetsUpdate.Manifests.AssetItem[], localRoot?: string): AssetsManager.AssetsUpdate.Manifests.AssetItem[]\n"
      "function AssetsManager.AssetsUpdate.Manifests.AssetItem.Differ(leftAssets, rightAssets) end",
  };
  for (const auto& t : typed) EXPECT_TRUE(Has(text, t)) << t;

  // The file is Lua (the language server reads it as such).
  lua_State* S = luaL_newstate();
  const int loaded = luaL_loadstring(S, text.c_str());
  EXPECT_EQ(loaded, LUA_OK) << lua_tostring(S, -1);
  lua_close(S);
}

// Every bound function names its parameters, every callback parameter and every event or callback
// value names the parameters its handlers get: a property of the whole bound surface.
TEST(LuaApiTest, EveryParameterOfTheSurfaceHasItsName) {
  LuaEnv env;
  BindAll(env);
  std::string unnamed;
  for (const std::string& u : engine::lua::UnnamedParameters(env)) unnamed += u + "\n";
  EXPECT_EQ(unnamed, "");

  std::ostringstream out;
  engine::lua::WriteAnnotations(env, out);
  std::istringstream lines(out.str());
  std::string left;
  for (std::string line; std::getline(lines, line);) {
    for (size_t at = line.find('p'); at != std::string::npos; at = line.find('p', at + 1)) {
      size_t e = at + 1;
      while (e < line.size() && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
      const bool boundary = at == 0 || line[at - 1] == '(' || line[at - 1] == ' ';
      if (boundary && e > at + 1 && e < line.size() && (line[e] == ':' || line[e] == ',' || line[e] == ')' || line[e] == '?')) {
        left += line + "\n";
        break;
      }
    }
  }
  EXPECT_EQ(left, "") << "placeholder parameter names are left in the annotation file";
}

// The folder is not created, so the file cannot be opened. Exit code 1 tells this apart from the
// -1 of a command that did not run to a normal exit.
TEST(LuaApiTest, AnUnwritableOutputIsAnError) {
  tests::TempDir dir;
  int status = 0;
  const std::string output = RunApiCommand(dir.path() / "missing-folder" / "api.lua", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("quillmere-content lua-api: cannot write"), std::string::npos) << output;
}

}  // namespace

namespace {

// luacheck with the generated configuration: a script that names every bound class and uses the
// common calls passes; a misspelt member and an assignment to a read-only field are flagged.
TEST(LuaApiTest, TheLuacheckConfigPassesTheSurfaceAndFlagsMisspeltMembers) {
  QM_REQUIRE(tests::CheckExecutable("luacheck", "/usr/bin/luacheck"));
  tests::TempDir dir;
  auto r = tests::RunCommand(std::string(QM_BINARY_DIR) + "/bin/quillmere-content lua-api -o " +
                             (dir.path() / "api.lua").string() + " --luacheckrc " + (dir.path() / ".luacheckrc").string());
  ASSERT_EQ(r.status, 0) << r.output;

  // Trailing parameters that take nil are optional: SetTimeout(fn, 0.1) is a whole call.
  EXPECT_NE(tests::ReadFile(dir.path() / "api.lua")
                .find("---@param userData? any\n---@param ignoreTimeScale? boolean\n---@return integer\n"
                      "function Timer:SetTimeout(cb, delay, userData, ignoreTimeScale) end"),
            std::string::npos);

  // Every class the annotation file declares, named once.
  std::string every;
  std::istringstream annotations(tests::ReadFile(dir.path() / "api.lua"));
  for (std::string line; std::getline(annotations, line);) {
    if (line.rfind("---@class ", 0) != 0 || line.rfind("---@class Event<", 0) == 0) continue;
    std::string name = line.substr(10);
    name = name.substr(0, name.find(' '));
    every += "print(" + name + ")\n";
  }
  tests::WriteFile(dir.path() / "every.lua", every);
  tests::WriteFile(dir.path() / "common.lua", R"(
local id = Timer.Instance:SetInterval(function() end, 0.5, -1, nil, false)
Timer.Instance:SetTimeout(function() Timer.Instance:ClearTimer(id) end, 0.1)
UIMgr.Instance:AddUIToCache(UICfg("P", UIType.Normal, LoadSource.AssetBundle, "", "", true))
UIMgr.Instance:Open("P", { headmaster = "Ms. Quill" })
local socket = NetworkCore.ClientSocket()
socket.EventRecvPacket:Add(function(msgId, body) engine.Log.Info(msgId .. body) end)
print(AssetsManager.AssetsUpdate.Manifests.Manifest.CompareVersion("1.0", "1.1"), SysCfg.appVersion)
print(engine.Time.frameCount, AssetsManager.AssetsUpdate.ECompleteResult.Success)
SysCfg.isEncrypt = false
function Awake() print(self.gameObject.name) end
)");
  const std::string luacheck = "cd " + dir.path().string() + " && luacheck --no-color --codes ";
  r = tests::RunCommand(luacheck + "every.lua common.lua");
  EXPECT_EQ(r.status, 0) << r.output;

  struct Case {
    const char* code;
    const char* finding;
  };
  const std::vector<Case> flagged = {
      {"Timer.Instance:SetIntervall(function() end, 0.5)\n", "accessing undefined field 'Instance.SetIntervall' of global 'Timer'"},
      {"print(UIMgr.Instanse)\n", "accessing undefined field 'Instanse' of global 'UIMgr'"},
      {"AssetsManager.AssetsUpdate.ECompleteResult.Success = 3\n", "setting read-only field"},
      {"print(NetworkCore.ClientSockt)\n", "accessing undefined field 'ClientSockt' of global 'NetworkCore'"},
  };
  for (const auto& c : flagged) {
    tests::WriteFile(dir.path() / "typo.lua", c.code);
    r = tests::RunCommand(luacheck + "typo.lua");
    EXPECT_EQ(r.status, 1) << c.code << r.output;
    EXPECT_NE(r.output.find(c.finding), std::string::npos) << c.code << r.output;
  }
}

}  // namespace
