/*
 * Runs a behaviour-tree task by passing its steps to AIBehaviorMgr under an id. RegisterTaskType
 * builds the task from its JSON node. The first OnStart draws the id from a counter in the
 * player's state, collects the parameters and announces the task; later starts reuse that id.
 */
#include "lua/bt/LuaBTreeActions.h"

#include <limits>
#include <set>
#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/bt/BehaviorTree.h"
#include "engine/core/Player.h"
#include "lua/bt/AIBehaviorMgr.h"

namespace {
struct Ids {
  int64_t next = 0;
};
}  // namespace

int64_t& LuaBTreeActions::globalId() { return engine::Player::Current().state().Get<Ids>().next; }

void LuaBTreeActions::OnStart() {
  if (!_isInited) {
    _isInited = true;
    const auto* file = luaFile ? std::get_if<std::string>(&luaFile->value()) : nullptr;
    if (!file || file->empty()) {
      engine::Log::Error("行为树节点lua文件没有指定");
      return;
    }
    int64_t& next = globalId();
    id = next;
    ++next;
    // The largest value is not handed out: at max - 1 the node takes max - 1, next becomes max and
    // is reset to 0, so the following ++next cannot overflow.
    if (next == std::numeric_limits<int64_t>::max()) next = 0;
    std::optional<AIParam> param;
    if (!nodeParam.empty()) {
      param.emplace();
      std::set<std::string> keys;
      for (const auto& p : nodeParam) {
        if (!p) continue;
        if (!keys.insert(p->key).second)
          throw std::invalid_argument("An item with the same key has already been added. Key: " + p->key);
        // Copies the value as it is now, so assigning the shared variable later does not change
        // what the script was given. A parameter without a variable is still listed, with a
        // default Value.
        param->emplace_back(p->key, p->value ? p->value->value() : engine::bt::SharedVariable::Value{});
      }
    }
    AIBehaviorMgr::Instance().OnAwake(this, id, *file, param);
  }
  AIBehaviorMgr::Instance().OnStart(id);
}

engine::bt::TaskStatus LuaBTreeActions::OnUpdate() { return AIBehaviorMgr::Instance().OnUpdate(id); }

void LuaBTreeActions::OnEnd() { AIBehaviorMgr::Instance().OnEnd(id); }

void LuaBTreeActions::RegisterTaskType() {
  engine::bt::TaskRegistry::Global().Register(
      "LuaBTreeActions", [](const nlohmann::json& node, const engine::bt::TaskContext& ctx) {
        auto task = std::make_shared<LuaBTreeActions>();
        // A missing luaFile is accepted here and reported at the first start, whereas a malformed
        // nodeParam throws while the task is being built.
        if (auto f = node.find("luaFile"); f != node.end()) task->luaFile = ctx.Variable(*f, "luaFile");
        if (auto params = node.find("nodeParam"); params != node.end()) {
          if (!params->is_array()) throw std::invalid_argument("nodeParam is not a list");
          for (const auto& p : *params) {
            // p.end() stands for both a non-object entry and a missing key, so one test covers the
            // two.
            const auto key = p.is_object() ? p.find("key") : p.end();
            if (key == p.end() || !key->is_string()) throw std::invalid_argument("a nodeParam entry has no key");
            auto np = std::make_shared<NodeParan>();
            np->key = key->get<std::string>();
            if (auto v = p.find("value"); v != p.end()) np->value = ctx.Variable(*v, np->key);
            task->nodeParam.push_back(std::move(np));
          }
        }
        return std::shared_ptr<engine::bt::Task>(std::move(task));
      });
}
