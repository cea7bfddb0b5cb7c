/*
 * Builds a behaviour tree from JSON text and ticks it from a component's frame callbacks. Parsing
 * reads the shared variables, then makes the tasks recursively from the root, then wakes them, so
 * a task's factory can already look variables up. While the component runs, each Update ticks the
 * tree, whose last status decides whether the root is entered again. Parse errors travel as
 * exceptions to the component, which logs them and keeps no tree.
 */
#include "engine/bt/BehaviorTree.h"

#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Player.h"
#include "engine/util/Json.h"

namespace engine::bt {

std::unique_ptr<BehaviorTree> BehaviorTree::Parse(const std::string& json) {
  std::string error;
  const auto doc = engine::json::Read(json, &error);
  if (doc.is_discarded()) throw std::invalid_argument("the document is not JSON: " + error);
  if (!doc.is_object()) throw std::invalid_argument("the document is not a JSON object");
  std::unique_ptr<BehaviorTree> tree(new BehaviorTree());
  tree->name_ = doc.value("name", std::string());
  if (auto r = doc.find("restartWhenComplete"); r != doc.end()) {
    if (!r->is_boolean()) throw std::invalid_argument("restartWhenComplete is not true or false");
    tree->restartWhenComplete = r->get<bool>();
  }
  if (auto vars = doc.find("variables"); vars != doc.end()) {
    if (!vars->is_array()) throw std::invalid_argument("variables is not a list");
    for (const auto& v : *vars) {
      // An entry that is not an object gives v.end() here, so it gets the same error as one whose
      // name is missing or empty.
      const auto n = v.is_object() ? v.find("name") : v.end();
      if (n == v.end() || !n->is_string() || n->get<std::string>().empty())
        throw std::invalid_argument("a variable has no name");
      const std::string name = n->get<std::string>();
      if (tree->variables_.count(name)) throw std::invalid_argument("variable " + name + " is declared twice");
      tree->variables_.emplace(name, SharedVariable::FromJson(name, v));
    }
  }
  const auto root = doc.find("root");
  if (root == doc.end()) throw std::invalid_argument("the tree has no root");
  tree->root_ = tree->Build(*root, "root", 1);
  // Waking waits for the complete tree, so a document refused halfway has woken no task.
  tree->root_->Awake(*tree);
  return tree;
}

// Makes the task for one node and, by recursion, those below it. The path in `where` and the depth
// grow together: in the header's example Wait is built as root/0/child at depth 3.
std::shared_ptr<Task> BehaviorTree::Build(const nlohmann::json& node, const std::string& where, int depth) {
  if (depth > kMaxDepth)
    throw std::invalid_argument(where.substr(0, 40) + "…: tasks nest deeper than " + std::to_string(kMaxDepth) + " levels");
  const auto t = node.is_object() ? node.find("type") : node.end();
  if (t == node.end() || !t->is_string()) throw std::invalid_argument(where + ": a task without a type");
  const std::string type = t->get<std::string>();
  std::shared_ptr<Task> task;
  if (type == "Sequence" || type == "Selector") {
    std::shared_ptr<Composite> c;
    if (type == "Sequence") c = std::make_shared<Sequence>();
    else c = std::make_shared<Selector>();
    const auto children = node.find("children");
    if (children == node.end() || !children->is_array()) throw std::invalid_argument(where + ": " + type + " without children");
    for (size_t i = 0; i < children->size(); ++i)
      c->children.push_back(Build((*children)[i], where + "/" + std::to_string(i), depth + 1));
    task = std::move(c);
  } else if (type == "Repeater") {
    auto r = std::make_shared<Repeater>();
    const auto child = node.find("child");
    if (child == node.end()) throw std::invalid_argument(where + ": Repeater without a child");
    r->child = Build(*child, where + "/child", depth + 1);
    const auto count = node.find("count");
    if (count != node.end() && (!count->is_number_integer() || count->get<int64_t>() < 0))
      throw std::invalid_argument(where + ": the count is not a whole number of 0 or more");
    r->count = count != node.end() ? count->get<int>() : 0;
    r->endOnFailure = node.value("endOnFailure", false);
    task = std::move(r);
  } else {
    // The built-in names are matched first, so a registered type called Sequence is never reached.
    // The factory gets a tree whose root_ is still null, so it must not call root().
    const TaskRegistry::Factory* factory = TaskRegistry::Global().Find(type);
    if (!factory) throw std::invalid_argument(where + ": no task type " + type);
    task = (*factory)(node, TaskContext{*this});
    if (!task) throw std::invalid_argument(where + ": the task " + type + " could not be made");
  }
  task->typeName_ = type;
  return task;
}

std::shared_ptr<SharedVariable> BehaviorTree::GetVariable(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : it->second;
}

bool BehaviorTree::SetVariable(const std::string& name, SharedVariable::Value value) {
  auto var = GetVariable(name);
  if (!var) return false;
  // Changes the variable in place instead of replacing the map entry, so tasks holding the same
  // pointer see the new value.
  var->SetValue(std::move(value));
  return true;
}

TaskStatus BehaviorTree::Tick() {
  // A finished tree returns its old result without touching the root. restartWhenComplete is read
  // on each tick, so turning it on later revives the tree.
  if ((status_ == TaskStatus::Success || status_ == TaskStatus::Failure) && !restartWhenComplete) return status_;
  status_ = root_->Tick();
  return status_;
}

void BehaviorTree::Stop() {
  root_->Abort();
  // Inactive also lets a tree that had finished run again, even without restartWhenComplete.
  status_ = TaskStatus::Inactive;
}

// ---- The component ----

bool BehaviorTreeComponent::SetTreeText(const std::string& json, const std::string& source) {
  // The old tree stops before it is destroyed, so its running tasks still get their OnEnd.
  if (tree_) tree_->Stop();
  tree_.reset();
  try {
    tree_ = BehaviorTree::Parse(json);
  } catch (const std::exception& e) {
    Log::Error("BehaviorTree: {0}: {1}", source, e.what());
    return false;
  }
  // With startWhenEnabled off, running_ keeps its value, so a component already running goes on
  // with the new tree.
  if (startWhenEnabled) running_ = true;
  return true;
}

bool BehaviorTreeComponent::SetTree(const std::shared_ptr<TextAsset>& asset) {
  if (!asset) {
    Log::Error("BehaviorTree: no tree asset");
    return false;
  }
  return SetTreeText(asset->text(), asset->name());
}

void BehaviorTreeComponent::DisableBehavior() {
  running_ = false;
  // The tree and its variable values are kept, so after EnableBehavior it starts from the root
  // with those values.
  if (tree_) tree_->Stop();
}

void BehaviorTreeComponent::Start() {
  if (tree_ || resource.empty()) return;
  std::optional<std::string> text = player().resources().LoadText(resource);
  if (!text) {
    Log::Error("BehaviorTree: no resource {0}", resource);
    return;
  }
  SetTreeText(*text, resource);
}

void BehaviorTreeComponent::Update() {
  if (running_ && tree_) tree_->Tick();
}

void BehaviorTreeComponent::OnDestroy() {
  if (tree_) tree_->Stop();
  tree_.reset();
}

}  // namespace engine::bt
