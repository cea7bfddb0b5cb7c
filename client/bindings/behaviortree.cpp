// The behaviour-tree runtime (engine.bt: TaskStatus, SharedVariable, Task, the BehaviorTree
// component) and its Lua actions: LuaBTreeActions, NodeParan, AIBehaviorMgr. Shared variables
// read and write their value as the Lua value of their type.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bindings/Bindings.h"
#include "engine/assets/TextAsset.h"
#include "engine/bt/BehaviorTree.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
#include "lua/bt/AIBehaviorMgr.h"
#include "lua/bt/LuaBTreeActions.h"
#include "lua/bt/NodeParan.h"

namespace bindings {
namespace {

using engine::bt::SharedVariable;
using engine::bt::VariableType;
using engine::lua::LuaRef;

// Lets the typed Set of a Lua table do the conversion: the active alternative of the variant goes
// into slot 1 of a throwaway table and is read back as a LuaRef. An Int variable holding 7 becomes
// box[1] = 7, and the reference returned is to that 7.
LuaRef ToLua(const SharedVariable::Value& value) {
  engine::lua::LuaTable box = LuaVM::luaEnv().NewTable();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // An object alternative is a Ref handle, so its raw pointer is stored and the script meets
        // the object itself. Text, numbers and booleans go in as they are.
        if constexpr (std::is_same_v<V, engine::Ref<engine::Object>>)
          box.Set(1, v.get());
        else
          box.Set(1, v);
      },
      value);
  // The reference is taken from the table before box goes out of scope, and it is the reference,
  // not the table, that the caller gets.
  return box.Get(1);
}

// The variable's declared type picks the conversion, not the type of the Lua value, so what comes
// back is the alternative that belongs to that type. Assigning 3 to a Float variable goes through
// As<float> and stores a float, where ParamFromLua below would make an int of the same 3.
SharedVariable::Value FromLua(VariableType type, const LuaRef& v) {
  switch (type) {
    case VariableType::Text: return v.As<std::string>();
    case VariableType::Int: return v.As<int>();
    case VariableType::Float: return v.As<float>();
    case VariableType::Bool: return v.As<bool>();
    // Nil is tested before As is asked for an object, so assigning nil clears the variable to a
    // null Ref.
    case VariableType::Object: return engine::Ref<engine::Object>(v.IsNil() ? nullptr : v.As<engine::Object*>());
  }
  // Reached when type matches none of the five cases, for instance a number cast to VariableType.
  // Throwing here keeps the function from running off its end without a value.
  throw std::invalid_argument("unknown variable type");
}

// A parameter map handed from a script: each value keeps the type Lua gives it.
std::optional<AIParam> ParamFromLua(const LuaRef& param) {
  // Nil and an empty table stay apart: nil gives nullopt, an empty table gives a present but empty
  // AIParam.
  if (param.IsNil()) return std::nullopt;
  AIParam out;
  engine::lua::LuaTable(param).ForEach([&](const LuaRef& k, const LuaRef& v) {
    const std::string key = k.As<std::string>();
    // The order of the tests decides the stored type. Text and booleans are matched by their exact
    // Lua type first, so the text "5" stays text and is not tried as a number. Is<int> comes
    // before the general number test, so 3 is stored as int and 2.5 falls through to float.
    // Whatever is left is taken as an engine object.
    if (v.Type() == LUA_TSTRING) out.emplace_back(key, v.As<std::string>());
    else if (v.Type() == LUA_TBOOLEAN) out.emplace_back(key, v.As<bool>());
    else if (v.Is<int>()) out.emplace_back(key, v.As<int>());
    else if (v.Type() == LUA_TNUMBER) out.emplace_back(key, v.As<float>());
    else out.emplace_back(key, engine::Ref<engine::Object>(v.As<engine::Object*>()));
  });
  return out;
}

}  // namespace

// Registers the enums first, then the engine's classes, then the Lua action classes built on them.
// Task precedes LuaBTreeActions, which names it as its base.
void BindBehaviorTrees(engine::lua::LuaEnv& env) {
  using engine::bt::BehaviorTreeComponent;
  using engine::bt::Task;
  using engine::bt::TaskStatus;
  env.Enum<TaskStatus>("engine.bt.TaskStatus", {{"Inactive", TaskStatus::Inactive},
                                                {"Failure", TaskStatus::Failure},
                                                {"Success", TaskStatus::Success},
                                                {"Running", TaskStatus::Running}});
  // These are the same five types that FromLua switches over. A new type needs a name here and a
  // case there, or assigning to such a variable throws.
  env.Enum<VariableType>("engine.bt.VariableType", {{"Text", VariableType::Text},
                                                    {"Int", VariableType::Int},
                                                    {"Float", VariableType::Float},
                                                    {"Bool", VariableType::Bool},
                                                    {"Object", VariableType::Object}});
  // The type is fixed when the variable is made, since only a getter is bound for it. The value
  // setter reads that type back and converts through FromLua, so an assignment from a script
  // cannot turn an Int variable into a Text one.
  env.Class<SharedVariable>("engine.bt.SharedVariable")
      .Factory([](const std::string& name, VariableType type) { return std::make_shared<SharedVariable>(name, type); }, {"name", "type"})
      .Property("name", [](const SharedVariable& v) { return v.name(); })
      .Property("type", [](const SharedVariable& v) { return v.type(); })
      .Property("value", [](const SharedVariable& v) { return ToLua(v.value()); },
                [](SharedVariable& v, LuaRef value) { v.SetValue(FromLua(v.type(), value)); });
  env.Class<Task>("engine.bt.Task")
      .Property("status", &Task::status)
      .Property("typeName", [](const Task& t) { return t.typeName(); });
  engine::lua::BindFields<BehaviorTreeComponent>(
      env.Class<BehaviorTreeComponent>("engine.bt.BehaviorTree")
      .Doc("A behaviour tree run on a scene object").Base<engine::Component>())
      .Method("SetTree", &BehaviorTreeComponent::SetTree, {"asset"})
      .Method("SetTreeText", [](BehaviorTreeComponent& c, const std::string& json, std::optional<std::string> source) {
        // A script that leaves out source has "script" passed in its place, and the result of
        // SetTreeText goes back to the caller.
        return c.SetTreeText(json, source.value_or("script"));
      }, {"json", "source"})
      .Method("EnableBehavior", &BehaviorTreeComponent::EnableBehavior)
      .Method("DisableBehavior", &BehaviorTreeComponent::DisableBehavior)
      .Property("running", &BehaviorTreeComponent::running)
      .Property("status", [](const BehaviorTreeComponent& c) {
        // A component without a tree has no status to ask for, so it reports Inactive and the null
        // tree is not touched.
        return c.tree() ? c.tree()->status() : TaskStatus::Inactive;
      })
      .Method("GetVariable", [](const BehaviorTreeComponent& c, const std::string& name) {
        // The same guard as for status: without a tree the answer is null.
        return c.tree() ? c.tree()->GetVariable(name) : nullptr;
      }, {"name"});

  env.Class<NodeParan>("NodeParan")
      .Doc("A parameter of a behaviour-tree Lua action: a key and a shared variable")
      .Constructor<>()
      .Field("key", &NodeParan::key)
      .Field("value", &NodeParan::value);
  // globalId() returns a reference, which is why the setter can assign to the call. A write from
  // Lua changes the one static value that C++ code reads too.
  env.Class<LuaBTreeActions>("LuaBTreeActions")
      .Doc("A behaviour-tree action whose steps run in Lua (see AIBehaviorMgr)")
      .Base<Task>()
      .StaticProperty("globalId", [] { return LuaBTreeActions::globalId(); },
                      [](int64_t v) { LuaBTreeActions::globalId() = v; })
      .Field("id", &LuaBTreeActions::id)
      .Field("luaFile", &LuaBTreeActions::luaFile)
      .Field("nodeParam", &LuaBTreeActions::nodeParam)
      .Field("_isInited", &LuaBTreeActions::_isInited);
  // Instance hands out the address of the single manager, so scripts work on that object and not
  // on a copy.
  env.Class<AIBehaviorMgr>("AIBehaviorMgr")
      .Doc("Forwards behaviour-tree Lua actions to the global table AIBehaviorPool")
      .StaticProperty("Instance", [] { return &AIBehaviorMgr::Instance(); })
      .Method("Init", &AIBehaviorMgr::Init)
      .Method("OnAwake", [](AIBehaviorMgr& m, LuaBTreeActions* act, int64_t id, const std::string& path, LuaRef param) {
        // The Lua table is turned into an AIParam before the manager sees it, and a nil param
        // arrives as nullopt. OnStart, OnUpdate and OnEnd take just an id, so the id given here is
        // what ties the later calls to this action.
        m.OnAwake(act, id, path, ParamFromLua(param));
      }, {"act", "id", "luaFilePath", "param"})
      .Method("OnStart", &AIBehaviorMgr::OnStart, {"id"})
      .Method("OnUpdate", &AIBehaviorMgr::OnUpdate, {"id"})
      .Method("OnEnd", &AIBehaviorMgr::OnEnd, {"id"});
}

}  // namespace bindings
