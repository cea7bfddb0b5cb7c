// The holder of the application's one Lua environment and of the script loader behind it.
//
// A script is named by its module name, a dotted path such as "ui.main". Its bytes come from the
// local copy that the content update placed under the local root ("main/lua/ui/main.lua",
// XXTEA-enciphered when SysCfg::isEncrypt), else from the built-in copy shipped with the package
// (the text resource "main/lua/ui.main.lua", never enciphered). Loaded bytes may be cached under
// the requested name; the cache is never emptied, so later users of a script do not touch storage
// again. `require` goes through the same loader (without caching: Lua keeps its own module table).
//
// The environment and the cache are process-wide (kept in the running player's state) and live
// as long as the process; the LuaVM component only ticks the environment once per frame, and
// destroying it neither disposes nor resets anything.
//
// Module names are outside input: a name whose path would leave "main/lua" (empty, ".", ".."
// segments, absolute paths, backslashes) is refused like a missing script.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Coroutine.h"
#include "engine/lua/LuaEnv.h"

class LuaVM : public engine::Component {
  QM_COMPONENT(LuaVM)

 public:
  // Script cache: requested module name -> bytes (absent when decryption produced nothing).
  using ScriptCache = std::map<std::string, std::optional<std::string>, std::less<>>;

  // The one Lua environment, created (with its loader and every binding) on first use.
  static engine::lua::LuaEnv& luaEnv();
  static ScriptCache& loadedLuaFile();
  // Whether the environment of the running player exists already.
  static bool HasEnv();

  // The bytes of a script, or nothing when its local copy does not decrypt. On entry `filepath`
  // is the module name; on return it is the location the bytes came from (the local file path, or
  // the built-in resource path). A script found nowhere (or a refused name) throws
  // std::runtime_error. With needCache the result is stored under the requested name.
  static std::optional<std::string> loadLuaFile(std::string& filepath, bool needCache);
  // Loads every listed script into the cache, reporting i/n after the i-th, then calls
  // onComplete. A null or empty list only calls onComplete. Both callbacks may be empty.
  static void PreLoadLuaFile(const std::vector<std::string>* filepath, const std::function<void()>& onComplete,
                             const std::function<void(float)>& onProgress);

  // An asynchronous step: fetches the script from the package's streaming assets
  // ("main/lua/<path>.lua"), decrypts it when SysCfg::isEncrypt, caches it when asked, and runs it
  // in scriptEnv under its module name. A failed request ends it silently.
  static engine::Coroutine Get(bool needCache, std::string relativePath, engine::lua::LuaTable scriptEnv);

  // Where a module's copies live.
  static std::string LocalLocation(const std::string& moduleName);
  static std::string BuiltinLocation(const std::string& moduleName);
  // The module's path below "main/lua" without extension ("ui/main"); throws std::runtime_error
  // for a name that would leave that folder.
  static std::string ModulePath(const std::string& moduleName);

  // Development: a folder whose plain-text scripts are found when the game's own content (local
  // copy, built-in copy) has none of that name: "<folder>/a/b.lua" for "a.b". The player's
  // `script` command adds the folder of the file it runs, so a script split in files runs as it
  // is. A script the game's content holds never comes from here.
  static void AddScriptFolder(const std::string& folder);
  // Every script read from a file (a local copy or a development folder): module name -> file.
  static const std::map<std::string, std::string, std::less<>>& scriptFiles();
  // Takes the current text of a script read from a file: it must compile; a module that `require`
  // loaded runs again in place of the loaded one (functions and new names of its table are
  // replaced and added, other values, the module's state, are kept, so holders of the table see
  // the new code; a module that returned no table is replaced whole). The cached bytes of the
  // name are dropped, so behaviours made later read the new text. Returns the error (the file
  // fails to read, decrypt, compile or run: everything stays as it was), or an empty text.
  static std::string ReloadModule(const std::string& name);

 protected:
  void Awake() override;
  void Update() override;
};
