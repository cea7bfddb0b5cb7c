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
std::optional<engine::lua::LoadedChunk> Require(const std::string& name);

struct VMState {
  VMState() : env(std::make_unique<engine::lua::LuaEnv>()) {
    env->AddLoader(Require);
    BindAll(*env);
  }
  ~VMState() {
    // References held by the cache's users are gone by now; the cache holds plain bytes.
    cache.clear();
  }
  LuaVM::ScriptCache cache;
  std::vector<std::filesystem::path> scriptFolders;
  std::map<std::string, std::string, std::less<>> scriptFiles;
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

// What a script author reads when a local script does not decrypt: what the build expects and
// the two ways to give it.
std::string DecryptionHint() {
  return "local scripts must be enciphered with the build's text key (QM_TEXT_KEY): "
         "quillmere-content encrypt-lua --key-from-build SRC DST; plain-text scripts under development "
         "go beside the file that quillmere script runs";
}

// A module of one of the development folders, as plain text.
std::optional<std::filesystem::path> FindInScriptFolders(const std::string& name) {
  const std::string relative = LuaVM::ModulePath(name) + ".lua";
  for (const auto& folder : State().scriptFolders) {
    std::error_code ec;
    const auto file = folder / relative;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

// The loader behind `require`. Returning nothing would let Lua's own searchers look for the name
// on disk, outside main/lua, so a copy that does not decrypt fails the require instead.
std::optional<engine::lua::LoadedChunk> Require(const std::string& name) {
  std::string location = name;
  std::optional<std::string> bytes = LuaVM::loadLuaFile(location, false);
  if (!bytes)
    throw std::runtime_error("the script " + name + " at " + location + " could not be decrypted: " + DecryptionHint());
  return engine::lua::LoadedChunk{std::move(*bytes), location};
}

// Runs a module's new text and folds it into the loaded module (see LuaVM::ReloadModule).
constexpr const char* kReloadChunk = R"(
local name, code, chunk = ...
local fn, err = load(code, "@" .. chunk, "t")
if not fn then return false, err end
local old = package.loaded[name]
-- A script that no require loaded (a behaviour's) is not run here: behaviours made from now on
-- read its new text.
if old == nil then return true end
local ok, new = pcall(fn, name, chunk)
if not ok then return false, tostring(new) end
if new == nil then new = true end
if type(old) == "table" and type(new) == "table" and old ~= new then
  for k, v in pairs(new) do
    if type(v) == "function" or old[k] == nil then old[k] = v end
  end
else
  package.loaded[name] = new
end
return true
)";

}  // namespace

void LuaVM::AddScriptFolder(const std::string& folder) {
  State().scriptFolders.emplace_back(std::filesystem::absolute(folder));
}

const std::map<std::string, std::string, std::less<>>& LuaVM::scriptFiles() { return State().scriptFiles; }

std::string LuaVM::ReloadModule(const std::string& name) {
  const auto it = State().scriptFiles.find(name);
  if (it == State().scriptFiles.end()) return "the script " + name + " was not read from a file";
  const std::string file = it->second;
  std::string bytes;
  if (!ReadAll(file, bytes)) return "cannot read " + file;
  // Only the local copy of the game's content is enciphered; development folders hold plain text.
  std::error_code ec;
  const bool local = std::filesystem::equivalent(file, LocalLocation(name), ec);
  if (local) {
    std::optional<std::string> text = Decrypt(bytes);
    if (!text) return file + " could not be decrypted: " + DecryptionHint();
    bytes = std::move(*text);
  }
  try {
    engine::lua::LuaFunction reload = luaEnv().Load(kReloadChunk, "=reload");
    auto [ok, error] = reload.Call<std::tuple<bool, std::optional<std::string>>>(name, bytes, file);
    if (!ok) return error.value_or("the module failed to run");
  } catch (const std::exception& e) {
    return e.what();
  }
  loadedLuaFile().erase(name);
  return {};
}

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
    State().scriptFiles[key] = filepath;
  } else {
    const std::string local = filepath;
    filepath = BuiltinLocation(key);
    auto text = engine::Player::Current().resources().LoadText(filepath);
    if (text) {
      result = std::move(*text);
    } else if (auto file = FindInScriptFolders(key); file && ReadAll(*file, bytes)) {
      filepath = file->string();
      result = std::move(bytes);
      State().scriptFiles[key] = filepath;
    } else {
      std::string where = "the script " + key + " is neither at " + local + " nor among the built-in resources (" +
                          filepath + ")";
      if (!State().scriptFolders.empty()) {
        std::string folders;
        for (const auto& f : State().scriptFolders) folders += (folders.empty() ? "" : ", ") + f.string();
        where += " nor beside the script (" + folders + ")";
      }
      throw std::runtime_error(where);
    }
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
