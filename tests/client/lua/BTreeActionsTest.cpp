// Behaviour-tree actions written in Lua: LuaBTreeActions nodes announce themselves to the pool
// table "AIBehaviorPool" once, with a process-wide id, and forward their steps by id.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ClientTypes.h"
#include "engine/app/Log.h"
#include "engine/bt/BehaviorTree.h"
#include "lua/bt/AIBehaviorMgr.h"
#include "lua/bt/LuaBTreeActions.h"
#include "tests/client/lua/LuaFixture.h"

namespace {

using engine::LogLevel;
using engine::bt::BehaviorTree;
using engine::bt::TaskStatus;

// The pool records each call; OnUpdate answers from status[id] (default 2).
constexpr const char* kPool = R"(
  status = {}
  AIBehaviorPool = {}
  local function show(v)
    if type(v) == 'number' then return math.type(v) .. ':' .. tostring(v) end
    return type(v) .. ':' .. tostring(v)
  end
  function AIBehaviorPool:OnAwake(act, id, luaFilePath, param)
    assert(self == AIBehaviorPool)
    local p = 'nil'
    if param ~= nil then
      local keys = {}
      for k in pairs(param) do keys[#keys + 1] = k end
      table.sort(keys)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. show(param[k]) end
      p = '{' .. table.concat(parts, ',') .. '}'
    end
    record('awake ' .. id .. ' ' .. luaFilePath .. ' ' .. p .. ' act' .. act.id)
  end
  function AIBehaviorPool:OnStart(id) record('start ' .. id) end
  function AIBehaviorPool:OnUpdate(id) record('update ' .. id) return status[id] or 2 end
  function AIBehaviorPool:OnEnd(id) record('end ' .. id) end
  AIBehaviorMgr.Instance:Init()
)";

// params is pasted in as raw JSON, so the caller supplies a complete array; when it is empty the
// nodeParam field is left out altogether. Neither argument is escaped. Node("ai.a") gives
// {"type":"LuaBTreeActions","luaFile":"ai.a"}.
std::string Node(const std::string& luaFile, const std::string& params = "") {
  return R"({"type":"LuaBTreeActions","luaFile":")" + luaFile + "\"" +
         (params.empty() ? "" : R"(,"nodeParam":)" + params) + "}";
}

class BTreeActionsTest : public ::testing::Test, protected tests::LuaFixture {
 protected:
  // kPool uses record and AIBehaviorMgr without defining them, so this setup has to come before
  // Pool().
  BTreeActionsTest() {
    RegisterClientTypes();
    StartRecording();
  }
  // Each test calls this itself, not the constructor, because the chunk ends by running Init and
  // one test needs the state before that.
  void Pool() { env().DoString(kPool, "pool"); }
};

// Ids are handed out when a node first starts, not when its tree is parsed: both trees are parsed
// first, and the ticks then give 0 and 1 to the nodes of a and 2 to the node of b.
TEST_F(BTreeActionsTest, IdsComeFromOneCounterAcrossTreesAndRestartsDoNotAwakeAgain) {
  Pool();
  auto a = BehaviorTree::Parse(R"({"root":{"type":"Sequence","children":[)" + Node("ai.a") + "," + Node("ai.b") + "]}}");
  auto b = BehaviorTree::Parse(R"({"root":{"type":"Repeater","count":2,"child":)" + Node("ai.c") + "}}");
  a->Tick();
  b->Tick();
  EXPECT_EQ(Calls(),
            "awake 0 ai.a nil act0 start 0 update 0 end 0 awake 1 ai.b nil act1 start 1 update 1 end 1 "
            "awake 2 ai.c nil act2 start 2 update 2 end 2");
  ClearCalls();
  // The Repeater has a count of 2 and runs its child once per tick, so this tick is the second
  // round of the same node.
  b->Tick();
  EXPECT_EQ(Calls(), "start 2 update 2 end 2") << "the same id, no second OnAwake";
  EXPECT_EQ(Eval<int64_t>("LuaBTreeActions.globalId"), 3);
}

// The recorded keys are sorted by the pool, because pairs gives no fixed order. The type prefixes
// show that an int parameter reaches Lua as an integer and a float one as a float.
TEST_F(BTreeActionsTest, ParametersAreReadAtTheFirstStartAndNoneGiveNil) {
  Pool();
  auto tree = BehaviorTree::Parse(R"({"restartWhenComplete":true,
      "variables":[{"name":"speed","type":"float","value":2.5},{"name":"script","type":"text","value":"ai.walk"}],
      "root":{"type":"LuaBTreeActions","luaFile":{"variable":"script"},"nodeParam":[
        {"key":"speed","value":{"variable":"speed"}},{"key":"laps","value":{"type":"int","value":3}},
        {"key":"name","value":"Ann"},{"key":"loud","value":{"type":"bool","value":true}}]}})");
  tree->Tick();
  EXPECT_EQ(Calls(), "awake 0 ai.walk {laps=integer:3,loud=boolean:true,name=string:Ann,speed=float:2.5} "
                     "act0 start 0 update 0 end 0");
  ClearCalls();
  // The node read 2.5 at its first start. Changing the variable afterwards does not cause another
  // OnAwake, so the script gets no new parameters.
  tree->SetVariable("speed", 9.0f);
  tree->Tick();
  EXPECT_EQ(Calls(), "start 0 update 0 end 0") << "parameters stay as they were at the first start";

  auto dup = BehaviorTree::Parse(R"({"root":)" + Node("ai.x", R"([{"key":"k","value":"1"},{"key":"k","value":"2"}])") + "}");
  // Parse accepts the repeated key; the error comes only at the first tick, when the parameters
  // are gathered.
  EXPECT_THROW(dup->Tick(), std::invalid_argument);
}

TEST_F(BTreeActionsTest, RunningKeepsTheNodeAndSuccessEndsIt) {
  Pool();
  env().DoString("status[0] = 3", "s");
  auto tree = BehaviorTree::Parse(R"({"root":)" + Node("ai.run") + "}");
  // Status 3 from Lua means Running. The first tick gives awake, start and update, and the two
  // after it only update, with no end while the node is still running.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->Tick(), TaskStatus::Running);
  EXPECT_EQ(Calls(), "awake 0 ai.run nil act0 start 0 update 0 update 0 update 0");
  env().DoString("status[0] = 2", "s");
  // Status 2 means Success, so this tick adds one more update and then the end.
  EXPECT_EQ(tree->Tick(), TaskStatus::Success);
  EXPECT_EQ(Calls(), "awake 0 ai.run nil act0 start 0 update 0 update 0 update 0 update 0 end 0");
  env().DoString("status[0] = 7", "s");
  auto bad = BehaviorTree::Parse(R"({"root":)" + Node("ai.bad") + "}");
  // The earlier node took id 0, so this one gets 1 at its first tick. 7 is not a status the node
  // accepts, and the tick throws.
  env().DoString("status[1] = 7", "s");
  EXPECT_THROW(bad->Tick(), std::runtime_error);
}

// With an empty luaFile the first start logs an error and forwards nothing, so the first tick
// records only update and end. Later starts are forwarded, with id 0.
TEST_F(BTreeActionsTest, ANodeWithoutAScriptIsNeverAnnouncedAndForwardsWithIdZero) {
  Pool();
  engine::LogCapture log;
  auto tree = BehaviorTree::Parse(R"({"restartWhenComplete":true,"root":)" + Node("") + "}");
  tree->Tick();
  EXPECT_TRUE(log.Contains(LogLevel::Error, "行为树节点lua文件没有指定"));
  EXPECT_EQ(Calls(), "update 0 end 0");
  tree->Tick();
  // The calls were not cleared, so the first two entries belong to the first tick and the last
  // three to the second.
  EXPECT_EQ(Calls(), "update 0 end 0 start 0 update 0 end 0");
  EXPECT_EQ(Eval<int64_t>("LuaBTreeActions.globalId"), 0) << "no id taken";
}

TEST_F(BTreeActionsTest, TheCounterWrapsToZeroAtTheLargestValue) {
  Pool();
  // The first node takes 9223372036854775806. The counter then reaches the largest int64_t value
  // and wraps, so the next node gets 0 and the largest value itself is not handed out.
  LuaBTreeActions::globalId() = std::numeric_limits<int64_t>::max() - 1;
  auto tree = BehaviorTree::Parse(R"({"root":{"type":"Sequence","children":[)" + Node("ai.a") + "," + Node("ai.b") + "]}}");
  tree->Tick();
  EXPECT_EQ(Calls(), "awake 9223372036854775806 ai.a nil act9223372036854775806 start 9223372036854775806 "
                     "update 9223372036854775806 end 9223372036854775806 awake 0 ai.b nil act0 start 0 update 0 end 0");
}

TEST_F(BTreeActionsTest, ForwardingBeforeInitOrWithoutAPoolIsAnError) {
  auto tree = BehaviorTree::Parse(R"({"root":)" + Node("ai.a") + "}");
  // Caught by hand because the message is checked too, which EXPECT_THROW does not do.
  try {
    tree->Tick();
    ADD_FAILURE() << "forwarded before Init";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "AIBehaviorMgr: Init has not run");
  }
  env().DoString("AIBehaviorMgr.Instance:Init()", "init");
  auto again = BehaviorTree::Parse(R"({"root":)" + Node("ai.b") + "}");
  // Init has run by now, but no AIBehaviorPool table exists, and that is a logic_error as well.
  EXPECT_THROW(again->Tick(), std::logic_error);
  // A script reaches the same forwarding.
  Pool();
  // Id 5 belongs to no node, so forwarding does not depend on one. status[5] is unset, so the pool
  // answers 2. The record holds only these calls, so the two failed ticks reached no pool
  // function.
  env().DoString("AIBehaviorMgr.Instance:OnStart(5) record(tostring(AIBehaviorMgr.Instance:OnUpdate(5)))", "direct");
  EXPECT_EQ(Calls(), "start 5 update 5 2");
}

}  // namespace
