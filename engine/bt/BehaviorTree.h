// A behaviour tree built from a JSON document, and the component that runs one from the frame
// loop (type name "BehaviorTree").
//
//   { "name": "patrol", "restartWhenComplete": true,
//     "variables": [ { "name": "script", "type": "text", "value": "ai.walker" },
//                    { "name": "speed", "type": "float", "value": 2.5 } ],
//     "root": { "type": "Sequence", "children": [
//       { "type": "Repeater", "count": 2, "child": { "type": "Wait" } },
//       { "type": "LuaBTreeActions", "luaFile": { "variable": "script" },
//         "nodeParam": [ { "key": "speed", "value": { "variable": "speed" } },
//                        { "key": "name", "value": { "type": "text", "value": "Ann" } } ] } ] } }
//
// Composites: "Sequence", "Selector" ("children"), "Repeater" ("child", "count" (0: for ever),
// "endOnFailure"). Any other type is an action task from the TaskRegistry. The tree ticks its
// root once per tick; a root that finished starts again on the next tick when
// `restartWhenComplete`, otherwise the tree stays finished.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/bt/Task.h"
#include "engine/core/Component.h"

namespace engine {
class TextAsset;
}

namespace engine::bt {

class BehaviorTree {
 public:
  // Builds and prepares (OnAwake) every task. Throws std::invalid_argument with the reason when
  // the document is not a tree.
  static std::unique_ptr<BehaviorTree> Parse(const std::string& json);
  // Tasks nested in one tree (the root is level 1); a deeper tree is refused.
  static constexpr int kMaxDepth = 64;

  const std::string& name() const { return name_; }
  std::shared_ptr<SharedVariable> GetVariable(const std::string& name) const;
  // Sets a variable's value; false when the tree has none of that name. Throws on a wrong type.
  bool SetVariable(const std::string& name, SharedVariable::Value value);

  TaskStatus Tick();
  // Cuts off the running tasks (their OnEnd runs); the next tick starts from the root again.
  void Stop();
  // The root's last status (Running while it runs).
  TaskStatus status() const { return status_; }
  Task& root() { return *root_; }
  bool restartWhenComplete = false;

 private:
  BehaviorTree() = default;
  std::shared_ptr<Task> Build(const nlohmann::json& node, const std::string& where, int depth);

  std::string name_;
  std::map<std::string, std::shared_ptr<SharedVariable>, std::less<>> variables_;
  std::shared_ptr<Task> root_;
  TaskStatus status_ = TaskStatus::Inactive;
};

class BehaviorTreeComponent : public Component {
  QM_COMPONENT(BehaviorTree)

 public:
  // The built-in resource that holds the tree document, used when no tree was given by code.
  std::string resource;
  bool startWhenEnabled = true;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("resource", &BehaviorTreeComponent::resource);
    v("startWhenEnabled", &BehaviorTreeComponent::startWhenEnabled);
  }

  // Runs the document (from a bundle's text asset, or text); the old tree stops. A document that
  // is not a tree logs "BehaviorTree: <reason>" and leaves no tree.
  bool SetTree(const std::shared_ptr<TextAsset>& asset);
  bool SetTreeText(const std::string& json, const std::string& source);

  void EnableBehavior() { running_ = true; }
  void DisableBehavior();
  bool running() const { return running_ && tree_ != nullptr; }
  BehaviorTree* tree() const { return tree_.get(); }

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<BehaviorTree> tree_;
  bool running_ = false;
};

}  // namespace engine::bt
