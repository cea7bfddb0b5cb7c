/*
 * Forwards behaviour-tree node steps to a Lua table held as an IAIAction. Init has to run after a
 * script has defined the global table, because the table is captured there. A step passes through
 * Pool, which checks that state, and then LuaAIAction finds the function by name and calls it. The
 * manager lives in the current player's state.
 */
#include "lua/bt/AIBehaviorMgr.h"

#include <stdexcept>

#include "engine/core/Player.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
#include "lua/bt/LuaBTreeActions.h"

namespace {

struct Slot {
  std::shared_ptr<AIBehaviorMgr> mgr;
};

// The pool as the Lua table implements it.
class LuaAIAction : public IAIAction {
 public:
  explicit LuaAIAction(engine::lua::LuaTable pool) : pool_(std::move(pool)) {}

  void OnAwake(LuaBTreeActions* act, int64_t id, const std::string& luaFilePath,
               const std::optional<AIParam>& param) override {
    // Stays nil when the node has no parameters, so the script can tell that case from an empty
    // table.
    engine::lua::LuaRef map;
    if (param) {
      engine::lua::LuaTable t = LuaVM::luaEnv().NewTable();
      for (const auto& [key, value] : *param) {
        std::visit(
            [&](const auto& v) {
              using V = std::decay_t<decltype(v)>;
              // An object reference is unwrapped to its raw pointer; the other alternatives are
              // stored as they are.
              if constexpr (std::is_same_v<V, engine::Ref<engine::Object>>)
                t.Set(key, v.get());
              else
                t.Set(key, v);
            },
            value);
      }
      map = t;
    }
    Function("OnAwake").Call(pool_, act, id, luaFilePath, map);
  }
  void OnStart(int64_t id) override { Function("OnStart").Call(pool_, id); }
  int OnUpdate(int64_t id) override { return Function("OnUpdate").Call<int>(pool_, id); }
  void OnEnd(int64_t id) override { Function("OnEnd").Call(pool_, id); }

 private:
  // Looked up for each call, so a function replaced inside the table takes effect at the next
  // step. The callers pass pool_ first because it is the script's self.
  engine::lua::LuaFunction Function(const char* name) const {
    engine::lua::LuaRef f = pool_.Get(name);
    if (f.Type() != LUA_TFUNCTION) throw std::runtime_error(std::string("AIBehaviorPool has no function ") + name);
    return engine::lua::LuaFunction(std::move(f));
  }
  engine::lua::LuaTable pool_;
};

}  // namespace

AIBehaviorMgr& AIBehaviorMgr::Instance() {
  auto& slot = engine::Player::Current().state().Get<Slot>();
  if (!slot.mgr) slot.mgr = std::make_shared<AIBehaviorMgr>();
  return *slot.mgr;
}

void AIBehaviorMgr::Init() {
  // Set before the lookup, so Pool can tell a missing table from an Init that never ran. Running
  // Init again picks up a replaced global table, or drops the old one if the global is gone.
  inited_ = true;
  engine::lua::LuaRef pool = LuaVM::luaEnv().Global().Get("AIBehaviorPool");
  if (pool.Type() == LUA_TTABLE)
    pool_ = std::make_shared<LuaAIAction>(engine::lua::LuaTable(std::move(pool)));
  else
    pool_.reset();
}

IAIAction& AIBehaviorMgr::Pool() {
  if (!inited_) throw std::logic_error("AIBehaviorMgr: Init has not run");
  if (!pool_) throw std::logic_error("AIBehaviorMgr: there is no Lua table AIBehaviorPool");
  return *pool_;
}

void AIBehaviorMgr::OnAwake(LuaBTreeActions* act, int64_t id, const std::string& luaFilePath,
                            const std::optional<AIParam>& param) {
  Pool().OnAwake(act, id, luaFilePath, param);
}
void AIBehaviorMgr::OnStart(int64_t id) { Pool().OnStart(id); }
engine::bt::TaskStatus AIBehaviorMgr::OnUpdate(int64_t id) {
  const int status = Pool().OnUpdate(id);
  // Checked before the cast, since the number comes from a script: 3 passes as running, 4 throws.
  if (status < 0 || status > 3)
    throw std::runtime_error("AIBehaviorPool.OnUpdate returned " + std::to_string(status) + ", not a task status");
  return static_cast<engine::bt::TaskStatus>(status);
}
void AIBehaviorMgr::OnEnd(int64_t id) { Pool().OnEnd(id); }
