/*
 * Implements the typed variables, the life cycle of a task and the nodes that run other nodes. A
 * tick enters at the root, and composites and repeaters pass it down by calling Tick on their
 * children, so the status travels back up as the return value. Between ticks the position is kept
 * in status_, current_ and done_, which lets a running branch resume where it was. A node that
 * finished begins again with OnStart when it is next ticked.
 */
#include "engine/bt/Task.h"

#include <stdexcept>

#include "engine/bt/BehaviorTree.h"

namespace engine::bt {

// ---- Shared variables ----

SharedVariable::SharedVariable(std::string name, VariableType type) : name_(std::move(name)), type_(type) {
  // The alternative stored here fixes the variant's index, which SetValue later uses as the type
  // check. The literals matter: 0 selects int and 0.0f selects float.
  switch (type) {
    case VariableType::Text: value_ = std::string(); break;
    case VariableType::Int: value_ = 0; break;
    case VariableType::Float: value_ = 0.0f; break;
    case VariableType::Bool: value_ = false; break;
    case VariableType::Object: value_ = Ref<Object>(); break;
  }
}

void SharedVariable::SetValue(Value value) {
  // No conversion takes place: an int given to a float variable has index 1 against 2 and is
  // refused.
  if (value.index() != value_.index())
    throw std::invalid_argument("shared variable " + name_ + ": a value of another type");
  value_ = std::move(value);
}

bool SharedVariable::ParseType(const std::string& text, VariableType& type) {
  static const std::map<std::string, VariableType> names = {{"text", VariableType::Text},
                                                            {"int", VariableType::Int},
                                                            {"float", VariableType::Float},
                                                            {"bool", VariableType::Bool},
                                                            {"object", VariableType::Object}};
  auto it = names.find(text);
  // `type` is left untouched when the name is unknown.
  if (it == names.end()) return false;
  type = it->second;
  return true;
}

std::shared_ptr<SharedVariable> SharedVariable::FromJson(std::string name, const nlohmann::json& desc) {
  const auto t = desc.is_object() ? desc.find("type") : desc.end();
  VariableType type;
  // The order matters: `type` has no value until ParseType succeeds.
  if (t == desc.end() || !t->is_string() || !ParseType(t->get<std::string>(), type))
    throw std::invalid_argument("variable " + name + ": the type is not one of text, int, float, bool, object");
  auto var = std::make_shared<SharedVariable>(name, type);
  const auto v = desc.find("value");
  // Without a value the variable keeps the constructor's default, such as an empty text or 0.
  if (v == desc.end() || v->is_null()) return var;
  const nlohmann::json& value = *v;
  // A float variable takes a whole number, so 2 becomes 2.0, but an int variable refuses 2.5.
  // Object matches none of these, so an object variable with any value other than null throws.
  const bool ok = (type == VariableType::Text && value.is_string()) ||
                  (type == VariableType::Int && value.is_number_integer()) ||
                  (type == VariableType::Float && value.is_number()) ||
                  (type == VariableType::Bool && value.is_boolean());
  if (!ok) throw std::invalid_argument("variable " + name + ": the value does not fit the type");
  switch (type) {
    case VariableType::Text: var->value_ = value.get<std::string>(); break;
    case VariableType::Int: var->value_ = value.get<int>(); break;
    case VariableType::Float: var->value_ = value.get<float>(); break;
    case VariableType::Bool: var->value_ = value.get<bool>(); break;
    case VariableType::Object: break;
  }
  return var;
}

// ---- Tasks ----

void Task::Awake(BehaviorTree& tree) {
  // The owner is set first so that OnAwake can already use it.
  owner_ = &tree;
  OnAwake();
}

TaskStatus Task::Tick() {
  if (status_ != TaskStatus::Running) {
    // The status changes before the hooks run, so status() reads Running inside OnStart and
    // OnUpdate.
    status_ = TaskStatus::Running;
    OnStart();
  }
  TaskStatus s = OnUpdate();
  if (s == TaskStatus::Success || s == TaskStatus::Failure) {
    // The result is stored before OnEnd, which can therefore tell success and failure apart, and
    // both from Inactive after an abort.
    status_ = s;
    OnEnd();
    return s;
  }
  // Anything else keeps the task running.
  return TaskStatus::Running;
}

void Task::Abort() {
  // An idle or finished task is left alone, so OnEnd runs once for each OnStart.
  if (status_ != TaskStatus::Running) return;
  status_ = TaskStatus::Inactive;
  OnEnd();
}

void Composite::Awake(BehaviorTree& tree) {
  // Children wake before their parent, so a composite's OnAwake finds them prepared.
  for (auto& c : children) c->Awake(tree);
  Task::Awake(tree);
}

void Composite::Abort() {
  if (status_ != TaskStatus::Running) return;
  // Children that are not running ignore the call, so only the current one ends, before its parent
  // does.
  for (auto& c : children) c->Abort();
  Task::Abort();
}

TaskStatus Sequence::OnUpdate() {
  // Several children can finish within one tick. If the first succeeds and the second keeps
  // running, current_ stays 1 and the next tick goes straight to the second, without running the
  // first again.
  while (current_ < children.size()) {
    const TaskStatus s = children[current_]->Tick();
    if (s == TaskStatus::Running) return s;
    if (s == TaskStatus::Failure) return s;
    ++current_;
  }
  return TaskStatus::Success;
}

TaskStatus Selector::OnUpdate() {
  // Earlier children that failed are not tried again while a later one runs; that takes a new
  // OnStart.
  while (current_ < children.size()) {
    const TaskStatus s = children[current_]->Tick();
    if (s == TaskStatus::Running) return s;
    if (s == TaskStatus::Success) return s;
    ++current_;
  }
  return TaskStatus::Failure;
}

void Repeater::Awake(BehaviorTree& tree) {
  if (child) child->Awake(tree);
  Task::Awake(tree);
}

TaskStatus Repeater::OnUpdate() {
  if (!child) return TaskStatus::Success;
  const TaskStatus s = child->Tick();
  if (s == TaskStatus::Running) return s;
  // This counts finished runs, not ticks. With count 2, the first finish gives done_ = 1 and the
  // repeater stays running; the second gives 2 and returns the child's status, even if that is a
  // failure.
  ++done_;
  if (s == TaskStatus::Failure && endOnFailure) return s;
  if (count > 0 && done_ >= count) return s;
  // Entered again on the next tick.
  return TaskStatus::Running;
}

void Repeater::Abort() {
  if (status_ != TaskStatus::Running) return;
  // Between two runs the child is already finished, and its Abort then does nothing.
  if (child) child->Abort();
  Task::Abort();
}

// ---- Documents ----

std::shared_ptr<SharedVariable> TaskContext::Variable(const nlohmann::json& desc, const std::string& what) const {
  // `what` names a literal variable and also starts the error messages.
  if (desc.is_string()) {
    auto var = std::make_shared<SharedVariable>(what, VariableType::Text);
    var->SetValue(desc.get<std::string>());
    return var;
  }
  if (desc.is_object()) {
    if (auto v = desc.find("variable"); v != desc.end()) {
      if (!v->is_string()) throw std::invalid_argument(what + ": the variable name is not a text");
      // The tree's own variable is returned, not a copy, so tasks that name it share one value.
      auto var = tree.GetVariable(v->get<std::string>());
      if (!var) throw std::invalid_argument(what + ": the tree has no variable " + v->get<std::string>());
      return var;
    }
    return SharedVariable::FromJson(what, desc);
  }
  throw std::invalid_argument(what + ": expected a text, {\"variable\": name} or {\"type\": T, \"value\": V}");
}

TaskRegistry& TaskRegistry::Global() {
  // Created on the first call, so types can be registered even during static initialisation.
  static TaskRegistry registry;
  return registry;
}

// Registering a name again replaces its factory.
void TaskRegistry::Register(const std::string& typeName, Factory factory) { types_[typeName] = std::move(factory); }

const TaskRegistry::Factory* TaskRegistry::Find(const std::string& typeName) const {
  auto it = types_.find(typeName);
  // The pointer stays valid when other types are added, since std::map does not move its entries.
  return it == types_.end() ? nullptr : &it->second;
}

}  // namespace engine::bt
