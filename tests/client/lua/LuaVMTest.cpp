// The script loader: local copy before built-in copy, decryption, the cache, pre-loading, the
// streaming fetch, require, refused names and the per-frame tick.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaError.h"
#include "lua/LuaVM.h"
#include "tests/client/lua/LuaFixture.h"

namespace {

using engine::LogLevel;

// Each test gets its own fixture, and with it a test player whose package and data folders it
// fills with small scripts before driving the loader through LuaVM's static functions. Most tests
// call loadLuaFile with a string that goes in as a module name and comes back as the place the
// bytes came from, then look at the returned bytes, that string and the loadedLuaFile map. The
// later tests reach the same loader through require, the pre-loader and the streaming fetch, where
// frames must be stepped before a result shows. Checks on the map's size rely on it being empty
// when a test starts.
class LuaVMTest : public ::testing::Test, protected tests::LuaFixture {};

TEST_F(LuaVMTest, TheLocalCopyComesBeforeTheBuiltInOne) {
  struct Case {
    bool encrypt;
    bool local;
    std::string expectBytes;
    bool expectLocalLocation;
  };
  const std::vector<Case> cases = {
      {true, true, "return 'local'", true},
      {false, true, "return 'local'", true},
      {true, false, "return 'built-in'", false},  // built-in copies are never decrypted
      {false, false, "return 'built-in'", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    SysCfg::isEncrypt = c.encrypt;
    // Every case has its own module name, ui.main0 to ui.main3, so a local copy written for one
    // case cannot shadow the built-in copy that a later case expects. SCOPED_TRACE has already
    // taken the number before it is raised here.
    const std::string module = "ui.main" + std::to_string(n++);
    WriteBuiltin(module, "return 'built-in'");
    if (c.local) WriteLocal(module, "return 'local'");
    // The argument is overwritten with the location found. For case 2, "ui.main2" goes in and
    // "main/lua/ui.main2.lua" comes out: the dot stays, and the .txt ending of the file on disk is
    // not part of it.
    std::string location = module;
    std::optional<std::string> bytes = LuaVM::loadLuaFile(location, false);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, c.expectBytes);
    EXPECT_EQ(location, c.expectLocalLocation ? LocalPath(module).string() : "main/lua/" + module + ".lua");
  }
}

TEST_F(LuaVMTest, DottedNamesAreFoldersLocallyAndKeptInTheBuiltInName) {
  SysCfg::isEncrypt = false;
  WriteLocal("ui.panels.login", "return 1");
  EXPECT_TRUE(std::filesystem::exists(tp.dataDir() / "main" / "lua" / "ui" / "panels" / "login.lua"));
  std::string location = "ui.panels.login";
  ASSERT_TRUE(LuaVM::loadLuaFile(location, false));
  EXPECT_EQ(location, (tp.dataDir() / "main" / "lua" / "ui" / "panels" / "login.lua").string());
  EXPECT_EQ(LuaVM::BuiltinLocation("ui.panels.login"), "main/lua/ui.panels.login.lua");
}

TEST_F(LuaVMTest, AScriptFoundNowhereIsAnError) {
  std::string location = "nowhere.at.all";
  EXPECT_THROW(LuaVM::loadLuaFile(location, true), std::runtime_error);
  EXPECT_EQ(LuaVM::loadedLuaFile().count("nowhere.at.all"), 0u);
}

TEST_F(LuaVMTest, NamesThatLeaveTheScriptFolderAreRefused) {
  tests::WriteFile(tp.dataDir() / "secret.lua", "return 'secret'");
  tests::WriteFile(tp.packageDir() / "Resources" / "secret.lua.txt", "return 'secret'");
  // The names cover the empty string, a leading, doubled or trailing dot, and both kinds of slash.
  // Dots separate folders in a module name, so "a..b" and "main." would each contain an empty
  // folder or file name.
  for (const std::string name : {"", "..secret", "../secret", "/etc/passwd", "a..b", "a\\b", "main."}) {
    SCOPED_TRACE(name);
    std::string location = name;
    EXPECT_THROW(LuaVM::loadLuaFile(location, true), std::runtime_error);
  }
  EXPECT_THROW(env().DoString("require('..secret')"), engine::lua::LuaError);
}

TEST_F(LuaVMTest, TheCacheKeepsTheFirstBytesAfterTheFileChanged) {
  SysCfg::isEncrypt = false;
  const auto file = WriteLocal("game.rules", "return 1");
  std::string location = "game.rules";
  ASSERT_EQ(LuaVM::loadLuaFile(location, true), std::optional<std::string>("return 1"));
  WriteLocal("game.rules", "return 2");
  // The call above replaced the name with a path, so the name must be put back before each further
  // lookup.
  location = "game.rules";
  EXPECT_EQ(LuaVM::loadLuaFile(location, true), std::optional<std::string>("return 1"));
  EXPECT_EQ(location, file.string()) << "a cached script still reports its local location";
  std::filesystem::remove(file);
  location = "game.rules";
  // The file is gone and needCache is false, yet the first bytes come back: the flag decides only
  // whether a result is stored, not whether the cache is consulted.
  EXPECT_EQ(LuaVM::loadLuaFile(location, false), std::optional<std::string>("return 1"));

  // Without needCache nothing is stored.
  WriteLocal("game.other", "return 3");
  location = "game.other";
  LuaVM::loadLuaFile(location, false);
  EXPECT_EQ(LuaVM::loadedLuaFile().count("game.other"), 0u);
}

TEST_F(LuaVMTest, ALocalCopyThatDoesNotDecryptYieldsNothingAndIsCachedSo) {
  SysCfg::isEncrypt = true;
  tests::WriteFile(LocalPath("broken"), "return 'not enciphered'");
  std::string location = "broken";
  EXPECT_EQ(LuaVM::loadLuaFile(location, true), std::nullopt);
  // The entry must exist and hold nullopt. Checking the count first tells a remembered failure
  // apart from a script that was never loaded, for which at() would throw.
  ASSERT_EQ(LuaVM::loadedLuaFile().count("broken"), 1u);
  EXPECT_EQ(LuaVM::loadedLuaFile().at("broken"), std::nullopt);
  // Through require it is a loading error (Lua's own searchers are not consulted).
  try {
    env().DoString("require('broken')");
    FAIL() << "require succeeded";
  } catch (const engine::lua::LuaError& e) {
    EXPECT_NE(e.message().find("could not be decrypted"), std::string::npos) << e.message();
  }
}

TEST_F(LuaVMTest, RequireLoadsThroughTheLoaderWithoutCaching) {
  SysCfg::isEncrypt = true;
  WriteLocal("ui.main", "local M = {} function M.where() return debug.getinfo(1, 'S').source end return M");
  WriteBuiltin("util.text", "return { upper = string.upper }");
  // Lua marks a chunk loaded from a file with a leading "@" in its source, so this shows that
  // require names the chunk after the local path, which is what error messages and tracebacks then
  // print.
  EXPECT_EQ(Eval<std::string>("require('ui.main').where()"), "@" + LocalPath("ui.main").string());
  EXPECT_EQ(Eval<std::string>("require('util.text').upper('abc')"), "ABC");
  EXPECT_EQ(LuaVM::loadedLuaFile().size(), 0u);
  try {
    env().DoString("require('no.such.module')");
    FAIL() << "require succeeded";
  } catch (const engine::lua::LuaError& e) {
    EXPECT_NE(e.message().find("no.such.module"), std::string::npos) << e.message();
  }
}

TEST_F(LuaVMTest, PreLoadReportsEachFractionThenCompletesOnce) {
  const std::vector<std::string> names = {"a.one", "a.two", "a.three", "a.four"};
  for (const auto& name : names) WriteBuiltin(name, "return '" + name + "'");
  std::vector<float> progress;
  int completed = 0;
  LuaVM::PreLoadLuaFile(
      &names, [&] { ++completed; }, [&](float p) { progress.push_back(p); });
  // The fraction is scripts done over scripts in the list, here 1/4 to 4/4. These values are exact
  // in binary, so comparing floats for equality holds.
  EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(completed, 1);
  // loadLuaFile rewrites the string it is given, so the pre-loader must not hand it the caller's
  // own elements.
  EXPECT_EQ(names[0], "a.one") << "the list keeps its names";
  for (const auto& name : names) EXPECT_EQ(LuaVM::loadedLuaFile().at(name), std::optional<std::string>("return '" + name + "'"));

  progress.clear();
  completed = 0;
  const std::vector<std::string> empty;
  LuaVM::PreLoadLuaFile(&empty, [&] { ++completed; }, [&](float p) { progress.push_back(p); });
  LuaVM::PreLoadLuaFile(nullptr, [&] { ++completed; }, [&](float p) { progress.push_back(p); });
  LuaVM::PreLoadLuaFile(nullptr, nullptr, nullptr);
  EXPECT_TRUE(progress.empty());
  // One completion comes from the empty list and one from the null list, neither with any
  // progress. The call with null callbacks adds nothing and must simply return.
  EXPECT_EQ(completed, 2);
}

TEST_F(LuaVMTest, PreLoadFromLuaTakesASequenceAndFunctions) {
  WriteBuiltin("b.one", "return 1");
  WriteBuiltin("b.two", "return 2");
  env().DoString(R"(
    seen = {}
    LuaVM.PreLoadLuaFile({'b.one', 'b.two'}, function() seen[#seen + 1] = 'done' end,
                         function(p) seen[#seen + 1] = p end)
  )");
  // The order matters as well as the values: 1/2, then 2/2, and the completion only after the last
  // progress report.
  EXPECT_EQ(Eval<std::string>("table.concat(seen, ',')"), "0.5,1.0,done");
  EXPECT_EQ(Eval<std::string>("LuaVM.loadedLuaFile['b.two']"), "return 2");
}

TEST_F(LuaVMTest, GetRunsTheStreamingCopyInTheGivenEnvironment) {
  SysCfg::isEncrypt = true;
  WriteStreaming("boot.config", "answer = 42");
  auto go = engine::SceneObject::Create("VM");
  LuaVM* vm = go->AddComponent<LuaVM>();
  engine::lua::LuaTable scriptEnv = env().NewTable();
  vm->StartCoroutine(LuaVM::Get(true, "boot.config", scriptEnv));
  EXPECT_TRUE(scriptEnv.RawGet<engine::lua::LuaRef>("answer").IsNil()) << "the fetch takes frames";
  // The number of frames a fetch takes is not fixed, so the loop steps until the script's
  // assignment shows up, giving up after 20 frames.
  for (int i = 0; i < 20 && scriptEnv.RawGet<engine::lua::LuaRef>("answer").IsNil(); ++i) tp.Step();
  EXPECT_EQ(scriptEnv.RawGet<int>("answer"), 42);
  EXPECT_TRUE(env().Global().RawGet<engine::lua::LuaRef>("answer").IsNil()) << "it ran in its own environment";
  // The streaming file was written enciphered, but the cache holds the deciphered text.
  EXPECT_EQ(LuaVM::loadedLuaFile().at("boot.config"), std::optional<std::string>("answer = 42"));
}

// From scripts, LuaVM.Get gives the step itself; it runs once on the component it is handed to.
TEST_F(LuaVMTest, ScriptsGetTheStreamingFetchAsAStepToRun) {
  WriteStreaming("boot.late", "answer = 7");
  auto go = engine::SceneObject::Create("VM");
  env().Global().Set("vm", go->AddComponent<LuaVM>());
  env().DoString("fetched = {} step = LuaVM.Get(false, 'boot.late', fetched)");
  EXPECT_FALSE(Eval<bool>("step.started")) << "nothing runs until the step is run";
  // Frames passing do not start the step; only Run does.
  tp.StepFrames(5);
  EXPECT_TRUE(Eval<engine::lua::LuaRef>("fetched.answer").IsNil());
  env().DoString("step:Run(vm)");
  EXPECT_TRUE(Eval<bool>("step.started and step.running"));
  for (int i = 0; i < 20 && Eval<engine::lua::LuaRef>("fetched.answer").IsNil(); ++i) tp.Step();
  EXPECT_EQ(Eval<int>("fetched.answer"), 7);
  EXPECT_FALSE(Eval<bool>("step.running"));
  EXPECT_THROW(env().DoString("step:Run(vm)"), std::exception) << "a step runs once";
}

TEST_F(LuaVMTest, GetOnAMissingFileRunsNothingLogsNothingCachesNothing) {
  auto go = engine::SceneObject::Create("VM");
  LuaVM* vm = go->AddComponent<LuaVM>();
  engine::LogCapture cap;
  engine::lua::LuaTable scriptEnv = env().NewTable();
  vm->StartCoroutine(LuaVM::Get(true, "not.there", scriptEnv));
  tp.StepFrames(10);
  EXPECT_EQ(vm->player().runningCoroutines(), 0u) << "the step ended";
  EXPECT_TRUE(cap.entries().empty());
  EXPECT_EQ(LuaVM::loadedLuaFile().count("not.there"), 0u);
}

TEST_F(LuaVMTest, TheComponentTicksTheCollectorEveryFrame) {
  auto go = engine::SceneObject::Create("VM");
  go->AddComponent<LuaVM>();
  // The inner table is referenced only by a weak value, so probe[1] turns nil once a collection
  // cycle has reached it.
  env().DoString("probe = setmetatable({}, {__mode = 'v'}) probe[1] = {}");
  env().DoString("collectgarbage('stop')");  // only the per-frame steps collect now
  ASSERT_FALSE(Eval<engine::lua::LuaRef>("probe[1]").IsNil());
  // Incremental steps may need many frames to finish a cycle, hence the generous bound; the loop
  // ends as soon as the value is gone.
  for (int i = 0; i < 2000 && !Eval<engine::lua::LuaRef>("probe[1]").IsNil(); ++i) tp.Step();
  EXPECT_TRUE(Eval<engine::lua::LuaRef>("probe[1]").IsNil());
}

TEST_F(LuaVMTest, DestroyingTheComponentKeepsTheEnvironmentAndCache) {
  WriteBuiltin("kept", "return 'kept'");
  auto go = engine::SceneObject::Create("VM");
  go->AddComponent<LuaVM>();
  env().DoString("survivor = 7");
  std::string location = "kept";
  LuaVM::loadLuaFile(location, true);
  // The environment and the cache are reached through static functions, not through the component,
  // so a script global and a cached script must both outlive it.
  tp.player().Destroy(go.get());
  tp.Step();
  EXPECT_EQ(Eval<int>("survivor"), 7);
  EXPECT_EQ(LuaVM::loadedLuaFile().count("kept"), 1u);
}

}  // namespace
