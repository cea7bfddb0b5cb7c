/*
 * Drives behaviour trees with a scripted leaf that writes down what is done to it. The tests that
 * run a tree parse it from JSON, tick it and compare the steps its Scripted tasks left in g_log,
 * joined by spaces, with an expected string; others look at typed variables or at the reason a
 * document is refused. The log is global because the registry's factory builds the tasks, so a
 * test holds no pointer to them. The last test reaches the tree through a component stepped by the
 * player instead of through direct calls to Tick.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/bt/BehaviorTree.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace {

using engine::bt::BehaviorTree;
using engine::bt::TaskStatus;

// Shared by every Scripted task of a test, so the order of entries across different tasks can be
// checked too. SetUp empties it; a test that parses a second tree and wants only its steps must
// clear it again.
std::vector<std::string> g_log;

// An action that answers its updates from a list ("results": [3, 2] runs one tick, then
// succeeds; the last answer repeats) and records its steps as "name.step".
class Scripted : public engine::bt::Task {
 public:
  // Set by the factory after construction, before the tree wakes its tasks, so even the awake
  // entry carries the right name.
  std::string name;
  std::vector<int> results;
  // Counts updates over the whole life of the task. OnStart does not reset it, so a task entered
  // again goes on in its list: with [2, 1] under a Repeater the first entry succeeds and the
  // second fails.
  size_t next = 0;
  void OnAwake() override { g_log.push_back(name + ".awake"); }
  void OnStart() override { g_log.push_back(name + ".start"); }
  TaskStatus OnUpdate() override {
    // An empty list answers 2 (success); it has to be tested first, because size() - 1 would wrap
    // around at zero. next runs on past the end while min holds the index at the last entry, so
    // [3, 2] answers 3, 2, 2 and so on.
    const int r = results.empty() ? 2 : results[std::min(next++, results.size() - 1)];
    g_log.push_back(name + ".update");
    // The cast checks nothing, so the numbers in the JSON must be TaskStatus values. The cases
    // below use 0 for inactive, 1 for failure, 2 for success and 3 for running.
    return static_cast<TaskStatus>(r);
  }
  void OnEnd() override { g_log.push_back(name + ".end"); }
};

// Must run before Parse meets the type "Scripted". The registry is global and SetUp calls this
// before each test, so the same factory is registered again and again in one process.
void RegisterScripted() {
  engine::bt::TaskRegistry::Global().Register("Scripted", [](const nlohmann::json& node, const engine::bt::TaskContext&) {
    auto t = std::make_shared<Scripted>();
    t->name = node.value("name", std::string("?"));
    // Both keys are optional: a bare {"type":"Scripted"} is called "?" and succeeds at its first
    // update.
    t->results = node.value("results", std::vector<int>{});
    return std::shared_ptr<engine::bt::Task>(t);
  });
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

class BehaviorTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScripted();
    g_log.clear();
  }
};

TEST_F(BehaviorTreeTest, CompositesRunTheirChildrenByTheirRules) {
  struct Case {
    std::string what, root;
    // May be more than the tree needs. The repeater that ends on a failure is done after two
    // entries but gets 5 ticks, which shows that a finished tree adds no steps and keeps its
    // status.
    int ticks;
    std::string log;
    TaskStatus status;
  };
  // The second case, traced: tick 1 starts a, which answers 3 and keeps running; tick 2 updates a
  // without a new start, gets 2 and ends it, then enters b in the same tick. b answers 1, so the
  // sequence fails and c leaves no entry.
  const std::vector<Case> cases = {
      {"sequence runs each child to its end in one tick",
       R"({"type":"Sequence","children":[{"type":"Scripted","name":"a"},{"type":"Scripted","name":"b"}]})", 1,
       "a.start a.update a.end b.start b.update b.end", TaskStatus::Success},
      {"sequence waits for a running child and stops at a failure",
       R"({"type":"Sequence","children":[{"type":"Scripted","name":"a","results":[3,2]},{"type":"Scripted","name":"b","results":[1]},{"type":"Scripted","name":"c"}]})",
       2, "a.start a.update a.update a.end b.start b.update b.end", TaskStatus::Failure},
      {"selector stops at the first success",
       R"({"type":"Selector","children":[{"type":"Scripted","name":"a","results":[1]},{"type":"Scripted","name":"b"},{"type":"Scripted","name":"c"}]})",
       1, "a.start a.update a.end b.start b.update b.end", TaskStatus::Success},
      {"selector fails when all failed",
       R"({"type":"Selector","children":[{"type":"Scripted","name":"a","results":[1]}]})", 1,
       "a.start a.update a.end", TaskStatus::Failure},
      {"repeater enters its child again on the next tick, count times",
       R"({"type":"Repeater","count":2,"child":{"type":"Scripted","name":"a"}})", 3,
       "a.start a.update a.end a.start a.update a.end", TaskStatus::Success},
      {"repeater ends on a failure when asked",
       R"({"type":"Repeater","endOnFailure":true,"child":{"type":"Scripted","name":"a","results":[2,1]}})", 5,
       "a.start a.update a.end a.start a.update a.end", TaskStatus::Failure},
      {"a sequence entered again starts from its first child",
       R"({"type":"Repeater","count":2,"child":{"type":"Sequence","children":[{"type":"Scripted","name":"a"},{"type":"Scripted","name":"b"}]}})",
       3, "a.start a.update a.end b.start b.update b.end a.start a.update a.end b.start b.update b.end",
       TaskStatus::Success},
      {"a selector entered again starts from its first child",
       R"({"type":"Repeater","count":2,"child":{"type":"Selector","children":[{"type":"Scripted","name":"a","results":[1]},{"type":"Scripted","name":"b"}]}})",
       3, "a.start a.update a.end b.start b.update b.end a.start a.update a.end b.start b.update b.end",
       TaskStatus::Success},
      {"an inactive answer keeps the task running",
       R"({"type":"Scripted","name":"a","results":[0,0,2]})", 3, "a.start a.update a.update a.update a.end",
       TaskStatus::Success},
  };
  for (const auto& c : cases) {
    auto tree = BehaviorTree::Parse(R"({"root":)" + c.root + "}");
    // Parse has already woken the tasks, so their awake entries are dropped here; the expected
    // logs begin with the first start.
    g_log.clear();
    for (int i = 0; i < c.ticks; ++i) tree->Tick();
    EXPECT_EQ(Join(g_log), c.log) << c.what;
    EXPECT_EQ(tree->status(), c.status) << c.what;
  }
}

TEST_F(BehaviorTreeTest, PreparationRunsOnceAndAFinishedTreeRestartsOnlyWhenAsked) {
  auto once = BehaviorTree::Parse(R"({"root":{"type":"Scripted","name":"a"}})");
  EXPECT_EQ(Join(g_log), "a.awake");
  once->Tick();
  // The tree succeeded on the first tick and does not ask for a restart, so this tick adds
  // nothing.
  once->Tick();
  EXPECT_EQ(Join(g_log), "a.awake a.start a.update a.end");
  g_log.clear();
  auto again = BehaviorTree::Parse(R"({"restartWhenComplete":true,"root":{"type":"Scripted","name":"b"}})");
  again->Tick();
  // The restart runs start, update and end again, but not awake, which belongs to parsing.
  again->Tick();
  EXPECT_EQ(Join(g_log), "b.awake b.start b.update b.end b.start b.update b.end");
  // Stopping cuts a running task off with its end step.
  g_log.clear();
  // With [3] the task answers running at each update, so the c.end expected below can come only
  // from Stop.
  auto running = BehaviorTree::Parse(R"({"root":{"type":"Sequence","children":[{"type":"Scripted","name":"c","results":[3]}]}})");
  running->Tick();
  running->Stop();
  EXPECT_EQ(Join(g_log), "c.awake c.start c.update c.end");
}

TEST_F(BehaviorTreeTest, SharedVariablesAreTypedAndShared) {
  auto tree = BehaviorTree::Parse(R"({"variables":[
      {"name":"who","type":"text","value":"Ann"},{"name":"n","type":"int","value":3},
      {"name":"speed","type":"float","value":2.5},{"name":"on","type":"bool","value":true},
      {"name":"target","type":"object"}],
    "root":{"type":"Scripted"}})");
  EXPECT_EQ(std::get<std::string>(tree->GetVariable("who")->value()), "Ann");
  EXPECT_EQ(std::get<int>(tree->GetVariable("n")->value()), 3);
  EXPECT_FLOAT_EQ(std::get<float>(tree->GetVariable("speed")->value()), 2.5f);
  EXPECT_TRUE(std::get<bool>(tree->GetVariable("on")->value()));
  // target is declared without a value and holds an empty reference, still of the object type.
  EXPECT_FALSE(std::get<engine::Ref<engine::Object>>(tree->GetVariable("target")->value()));
  EXPECT_TRUE(tree->SetVariable("n", 9));
  // A value of the wrong type throws, while a name that was not declared just returns false and
  // creates no variable.
  EXPECT_THROW(tree->SetVariable("n", std::string("nine")), std::invalid_argument);
  EXPECT_FALSE(tree->SetVariable("missing", 1));
  engine::bt::TaskContext ctx{*tree};
  // Compares the handles, not the values: a field written as {"variable": "n"} gives the tree's
  // own variable, so a task using it sees later changes. A plain literal, as on the next check,
  // gives a variable holding that literal.
  EXPECT_EQ(ctx.Variable(nlohmann::json{{"variable", "n"}}, "x"), tree->GetVariable("n")) << "the same variable";
  EXPECT_EQ(std::get<std::string>(ctx.Variable("lit", "x")->value()), "lit");
}

TEST_F(BehaviorTreeTest, DocumentsThatAreNoTreeAreRefusedWithTheReason) {
  struct Case {
    std::string doc, reason;
  };
  const std::vector<Case> cases = {
      {"[]", "the document is not a JSON object"},
      {"{}", "the tree has no root"},
      {R"({"root":{"type":"Nope"}})", "root: no task type Nope"},
      {R"({"root":{"type":"Sequence"}})", "root: Sequence without children"},
      {R"({"root":{"type":"Repeater","count":-1,"child":{"type":"Scripted"}}})", "count is not a whole number"},
      {R"({"variables":[{"name":"a","type":"int","value":"x"}],"root":{"type":"Scripted"}})", "variable a: the value does not fit"},
      {R"({"variables":[{"name":"a","type":"vector"}],"root":{"type":"Scripted"}})", "variable a: the type is not one of"},
      {R"({"variables":[{"name":"a","type":"int"},{"name":"a","type":"int"}],"root":{"type":"Scripted"}})", "declared twice"},
  };
  for (const auto& c : cases) {
    try {
      BehaviorTree::Parse(c.doc);
      ADD_FAILURE() << c.doc << " was accepted";
    } catch (const std::invalid_argument& e) {
      // Looks for the reason as a part of the message, so text around it may change. An exception
      // of another type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.doc << ": " << e.what();
    }
  }
}

TEST_F(BehaviorTreeTest, TheComponentTicksATreeFromTheBuiltInResourcesEachFrame) {
  tests::TestPlayer tp;
  tests::WriteFile(tp.packageDir() / "Resources" / "AI" / "walk.json",
                   R"({"root":{"type":"Scripted","name":"w","results":[3,3,2]}})");
  auto obj = engine::SceneObject::Create("Walker");
  auto* bt = obj->AddComponent<engine::bt::BehaviorTreeComponent>();
  // Set after AddComponent and before the first Step: the tree is loaded during that step, as the
  // awake entry after it shows. The path is relative to Resources and has no extension.
  bt->resource = "AI/walk";
  tp.Step();
  EXPECT_EQ(Join(g_log), "w.awake w.start w.update");
  // Three more frames for two remaining answers: the second frame overall gets 3, the third gets 2
  // and ends the task, and the fourth finds the tree complete and adds nothing.
  tp.StepFrames(3);
  EXPECT_EQ(Join(g_log), "w.awake w.start w.update w.update w.update w.end");
  EXPECT_EQ(bt->tree()->status(), TaskStatus::Success);

  engine::LogCapture log;
  auto other = engine::SceneObject::Create("Broken");
  auto* broken = other->AddComponent<engine::bt::BehaviorTreeComponent>();
  broken->resource = "AI/none";
  tp.Step();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "BehaviorTree: no resource AI/none"));
  // Parse throws for this same document; the component turns that into a logged error and a false
  // result, with the given label "inline" in the message in place of a resource path.
  EXPECT_FALSE(broken->SetTreeText("{}", "inline"));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "BehaviorTree: inline: the tree has no root"));
  EXPECT_FALSE(broken->running());
}

}  // namespace
