// The pieces of a behaviour tree: typed shared variables, tasks with their four steps, the
// composites (sequence, selector) and the repeater, and the registry of action task types by
// name that tree documents use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Object.h"

namespace engine::bt {

enum class TaskStatus : int { Inactive = 0, Failure = 1, Success = 2, Running = 3 };

enum class VariableType { Text, Int, Float, Bool, Object };

// A value a tree's tasks share by name (or a task's own literal). Its type is fixed when made;
// a value of another type is refused.
class SharedVariable {
 public:
  using Value = std::variant<std::string, int, float, bool, Ref<Object>>;

  SharedVariable(std::string name, VariableType type);
  const std::string& name() const { return name_; }
  VariableType type() const { return type_; }
  const Value& value() const { return value_; }
  // Throws std::invalid_argument when the value's type is not the variable's.
  void SetValue(Value value);

  // "text", "int", "float", "bool", "object"; false for other names.
  static bool ParseType(const std::string& text, VariableType& type);
  // A variable from {"type": T, "value": V} (object variables start empty). Throws
  // std::invalid_argument with the reason.
  static std::shared_ptr<SharedVariable> FromJson(std::string name, const nlohmann::json& desc);

 private:
  std::string name_;
  VariableType type_;
  Value value_;
};

class BehaviorTree;

// One node. The tree calls the four steps: OnAwake once when the tree is built (preparation),
// OnStart each time the node is entered, OnUpdate each tick while it runs, OnEnd when it
// finished (with success or failure) or was cut off.
class Task : public std::enable_shared_from_this<Task> {
 public:
  virtual ~Task() = default;
  virtual void OnAwake() {}
  virtual void OnStart() {}
  virtual TaskStatus OnUpdate() { return TaskStatus::Success; }
  virtual void OnEnd() {}

  // One tick of this node: starts it when it is not running, updates it, ends it when it finished.
  TaskStatus Tick();
  // Ends the node if it runs (and, for composites, the running child first).
  virtual void Abort();

  TaskStatus status() const { return status_; }
  BehaviorTree* owner() const { return owner_; }
  const std::string& typeName() const { return typeName_; }

 protected:
  virtual void Awake(BehaviorTree& tree);
  friend class BehaviorTree;
  friend class Composite;
  friend class Repeater;
  BehaviorTree* owner_ = nullptr;
  std::string typeName_;
  TaskStatus status_ = TaskStatus::Inactive;
};

class Composite : public Task {
 public:
  std::vector<std::shared_ptr<Task>> children;
  void Abort() override;

 protected:
  void Awake(BehaviorTree& tree) override;
  void OnStart() override { current_ = 0; }
  size_t current_ = 0;
};

// Runs its children in order; fails at the first that fails, succeeds when all did.
class Sequence : public Composite {
 public:
  TaskStatus OnUpdate() override;
};

// Runs its children in order; succeeds at the first that succeeds, fails when all failed.
class Selector : public Composite {
 public:
  TaskStatus OnUpdate() override;
};

// Runs its child again each time it finishes: `count` times (0: for ever), stopping early on a
// failure when `endOnFailure`. Its status is the child's last one.
class Repeater : public Task {
 public:
  std::shared_ptr<Task> child;
  int count = 0;
  bool endOnFailure = false;
  TaskStatus OnUpdate() override;
  void Abort() override;

 protected:
  void Awake(BehaviorTree& tree) override;
  void OnStart() override { done_ = 0; }
  int done_ = 0;
};

// What a task's fields in a tree document may resolve against: the tree's shared variables.
struct TaskContext {
  BehaviorTree& tree;
  // {"variable": "name"} names one of the tree's variables; {"type": T, "value": V} is a literal
  // of the task's own; a bare text is a text literal. Throws std::invalid_argument.
  std::shared_ptr<SharedVariable> Variable(const nlohmann::json& desc, const std::string& what) const;
};

// Action task types by name: a factory and the task's set-up from its JSON node.
class TaskRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Task>(const nlohmann::json& node, const TaskContext& ctx)>;
  static TaskRegistry& Global();
  void Register(const std::string& typeName, Factory factory);
  const Factory* Find(const std::string& typeName) const;

 private:
  std::map<std::string, Factory, std::less<>> types_;
};

}  // namespace engine::bt
