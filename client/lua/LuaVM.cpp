#include "lua/LuaVM.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "AssetsManager/Utility.h"
#include "SysCfg.h"
#include "bindings/Bindings.h"
#include "engine/app/Resources.h"
#include "engine/core/Player.h"
#include "engine/net/WebRequest.h"
#include "engine/util/Xxtea.h"

namespace {

// The process-wide part of the VM, one per player. The environment is created when the state is,
// so the state should come into being before anything that may hold references into Lua: the
// start-up attaches LuaVM before the services that keep script callbacks.
struct VMState {
  VMState() : env(std::make_unique<engine::lua::LuaEnv>()) {
    env->AddLoader([](const std::string& name) -> std::optional<engine::lua::LoadedChunk> {
      std::string location = name;
      std::optional<std::string> bytes = LuaVM::loadLuaFile(location, false);
      // Returning nothing would let Lua's own searchers look for the name on disk, outside
      // main/lua; a copy that does not decrypt fails the require instead.
      if (!bytes) throw std::runtime_error("the script " + name + " at " + location + " could not be decrypted");
      return engine::lua::LoadedChunk{std::move(*bytes), location};
    });
    BindAll(*env);
  }
  ~VMState() {
    // References held by the cache's users are gone by now; the cache holds plain bytes.
    cache.clear();
  }
  LuaVM::ScriptCache cache;
  std::unique_ptr<engine::lua::LuaEnv> env;
};

struct VMPresence {
  bool created = false;
};

VMState& State() {
  auto& player = engine::Player::Current();
  auto& state = player.state().Get<VMState>();
  player.state().Get<VMPresence>().created = true;
  return state;
}

std::optional<std::string> Decrypt(const std::string& bytes) {
  if (!SysCfg::isEncrypt) return bytes;
  return engine::XxteaDecrypt(bytes, SysCfg::key);
}

bool ReadAll(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

}  // namespace

engine::lua::LuaEnv& LuaVM::luaEnv() { return *State().env; }

LuaVM::ScriptCache& LuaVM::loadedLuaFile() { return State().cache; }

bool LuaVM::HasEnv() {
  engine::Player* player = engine::Player::TryCurrent();
  return player && player->state().Get<VMPresence>().created;
}

std::string LuaVM::ModulePath(const std::string& moduleName) {
  std::string path = moduleName;
  for (char& c : path)
    if (c == '.') c = '/';
  if (!AssetsManager::Utility::IsSafeRelativePath(path))
    throw std::runtime_error("the script name \"" + moduleName + "\" does not name a file inside main/lua");
  return path;
}

std::string LuaVM::LocalLocation(const std::string& moduleName) {
  return AssetsManager::Utility::Combine(AssetsManager::Utility::GetLocalRootPath(), "main/lua/",
                                         ModulePath(moduleName) + ".lua");
}

std::string LuaVM::BuiltinLocation(const std::string& moduleName) {
  ModulePath(moduleName);  // the same names are refused here
  return "main/lua/" + moduleName + ".lua";
}

std::optional<std::string> LuaVM::loadLuaFile(std::string& filepath, bool needCache) {
  const std::string key = filepath;
  filepath = LocalLocation(key);
  ScriptCache& cache = loadedLuaFile();
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::optional<std::string> result;
  std::error_code ec;
  std::string bytes;
  if (std::filesystem::is_regular_file(filepath, ec) && ReadAll(filepath, bytes)) {
    result = Decrypt(bytes);
  } else {
    const std::string local = filepath;
    filepath = BuiltinLocation(key);
    auto text = engine::Player::Current().resources().LoadText(filepath);
    if (!text)
      throw std::runtime_error("the script " + key + " is neither at " + local + " nor among the built-in resources (" +
                               filepath + ")");
    result = std::move(*text);
  }
  if (needCache) cache[key] = result;
  return result;
}

void LuaVM::PreLoadLuaFile(const std::vector<std::string>* filepath, const std::function<void()>& onComplete,
                           const std::function<void(float)>& onProgress) {
  if (filepath && !filepath->empty()) {
    const size_t n = filepath->size();
    for (size_t i = 0; i < n; ++i) {
      std::string name = (*filepath)[i];  // a copy: the list keeps the names it was given
      loadLuaFile(name, true);
      if (onProgress) onProgress(static_cast<float>(static_cast<double>(i + 1) / static_cast<double>(n)));
    }
  }
  if (onComplete) onComplete();
}

engine::Coroutine LuaVM::Get(bool needCache, std::string relativePath, engine::lua::LuaTable scriptEnv) {
  const std::string uri = AssetsManager::Utility::GetStreamingAssetsURI("main/lua/" + ModulePath(relativePath) + ".lua");
  auto www = std::make_shared<engine::net::WebRequest>(uri);
  www->Send();
  co_await *www;
  if (www->result() != engine::net::WebRequestResult::Success) {
    www->Dispose();
    co_return;
  }
  std::optional<std::string> bytes = Decrypt(std::string(www->text()));
  www->Dispose();
  if (needCache) loadedLuaFile()[relativePath] = bytes;
  if (bytes) luaEnv().Load(*bytes, relativePath, scriptEnv).Call();
}

void LuaVM::Awake() {
  // The environment exists from the moment the start-up attaches the VM.
  luaEnv();
}

void LuaVM::Update() { luaEnv().Tick(); }
