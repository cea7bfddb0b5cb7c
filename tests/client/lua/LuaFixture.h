// Shared set-up of the Lua tests: a test player with a package folder to put built-in scripts
// into and a data folder for local copies, the running player's Lua environment, and helpers to
// write scripts and make behaviours.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "AssetsManager/Utility.h"
#include "SysCfg.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/util/Xxtea.h"
#include "lua/LuaVM.h"
#include "support/TestPlayer.h"

namespace tests {

class LuaFixture {
 public:
  explicit LuaFixture(TestPlayerOptions options = {}) : tp(std::move(options)) {}

  engine::lua::LuaEnv& env() { return LuaVM::luaEnv(); }

  // A built-in copy: Resources/main/lua/<module>.lua.txt.
  void WriteBuiltin(const std::string& module, const std::string& code) {
    WriteFile(tp.packageDir() / "Resources" / "main" / "lua" / (module + ".lua.txt"), code);
  }
  // The local copy under the local root, enciphered when SysCfg::isEncrypt is set.
  std::filesystem::path WriteLocal(const std::string& module, const std::string& code) {
    const std::filesystem::path file = LocalPath(module);
    WriteFile(file, SysCfg::isEncrypt ? engine::XxteaEncrypt(code, SysCfg::key) : code);
    return file;
  }
  std::filesystem::path LocalPath(const std::string& module) const {
    std::string rel = module;
    for (char& c : rel)
      if (c == '.') c = '/';
    return std::filesystem::path(AssetsManager::Utility::GetLocalRootPath()) / "main" / "lua" / (rel + ".lua");
  }
  // A streaming-assets copy: StreamingAssets/main/lua/<path>.lua.
  void WriteStreaming(const std::string& module, const std::string& code) {
    std::string rel = module;
    for (char& c : rel)
      if (c == '.') c = '/';
    WriteFile(tp.packageDir() / "StreamingAssets" / "main" / "lua" / (rel + ".lua"),
              SysCfg::isEncrypt ? engine::XxteaEncrypt(code, SysCfg::key) : code);
  }

  // A behaviour on a new root object, configured before it wakes. Scripts record what happened
  // with the global record(text); Calls() reads the record back.
  template <class T>
  T* Make(const std::string& luaFile, const std::function<void(T&)>& configure = {},
          const std::string& objectName = "Behaviour") {
    auto obj = engine::SceneObject::CreateDetached(objectName);
    T* b = obj->template AddComponent<T>();
    b->luaFile = luaFile;
    if (configure) configure(*b);
    tp.player().activeScene().AddRoot(obj);
    return b;
  }
  void StartRecording() { env().DoString("calls = {} function record(s) calls[#calls + 1] = s end", "record"); }
  std::string Calls() { return Eval<std::string>("table.concat(calls, ' ')"); }
  void ClearCalls() { env().DoString("calls = {}", "record"); }

  template <class T = engine::lua::LuaRef>
  T Eval(const std::string& expr) {
    return env().DoString("return " + expr, "test").As<T>();
  }

  TestPlayer tp;
};

}  // namespace tests
