// Lua behaviours: environments, injections, which functions are looked up and delivered, the
// lifecycle, failures, destruction, the application kind, Game's camera hook, the localisation
// behaviour and the dynamic registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"
#include "engine/lua/LuaError.h"
#include "lua/behaviours/Game.h"
#include "lua/behaviours/LuaApplicationBehaviour.h"
#include "lua/behaviours/LuaBaseBehaviour.h"
#include "lua/behaviours/LuaBehaviour.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"
#include "lua/behaviours/LuaLocalizationBehaviour.h"
#include "tests/client/lua/LuaFixture.h"

namespace {

using engine::LogLevel;

// GoogleTest builds a new fixture object for each test, so no member state carries over from one
// test to the next. LuaFixture is a protected base, which lets the test bodies, compiled as
// subclasses of this class, call its helpers without qualification.
class LuaBehaviourTest : public ::testing::Test, protected tests::LuaFixture {
 protected:
  // Scripts report through record(), and Calls() returns the entries joined by spaces in the order
  // they were made. An entry may itself contain spaces, as "text wins/last" does below.
  void SetUp() override { StartRecording(); }
};

TEST_F(LuaBehaviourTest, InjectionsAndParametersBecomeNamesOfTheEnvironment) {
  WriteBuiltin("ui.dialog", R"(
    function Awake()
      record(okButton.name .. '/' .. caption .. '/' .. tostring(self.luaFile))
      record(dup .. '/' .. shared)
    end)");
  // Two names collide on purpose. "dup" is two objects and one text, and the text must win;
  // "shared" is one object and two texts, and the last text must win. Hence the second entry "text
  // wins/last". An object left under either name would not read as that text.
  auto tpl = engine::ObjectTemplate::Parse("Dialog", R"({
    "name": "Dialog",
    "components": [{ "type": "LuaBehaviour", "fields": {
      "luaFile": "ui.dialog",
      "injections": [{ "name": "okButton", "value": "Panel/OK" }, { "name": "shared", "value": "Panel" },
                     { "name": "dup", "value": "Panel" }, { "name": "dup", "value": "Panel/OK" }],
      "injectionsParams": [{ "name": "caption", "value": "title" }, { "name": "dup", "value": "text wins" },
                           { "name": "shared", "value": "first" }, { "name": "shared", "value": "last" }] } }],
    "children": [{ "name": "Panel", "children": [{ "name": "OK" }] }]
  })");
  ASSERT_TRUE(tpl);
  engine::SceneObject* root = tpl->Instantiate().get();
  ASSERT_TRUE(root);
  // No frame has been stepped, so Awake must have run, with the injected names already in place,
  // before Instantiate returned.
  EXPECT_EQ(Calls(), "OK/title/ui.dialog text wins/last");
  auto* b = root->GetComponent<LuaBehaviour>();
  // The duplicates are resolved in the environment and not in the list: all four authored entries
  // remain, and the path "Panel/OK" has become the object found there from the root.
  ASSERT_EQ(b->injections.size(), 4u);
  EXPECT_EQ(b->injections[0]->value.get(), root->Find("Panel/OK"));
}

TEST_F(LuaBehaviourTest, TheEnvironmentFallsBackToTheGlobalsAndKeepsItsOwnNames) {
  // The globals are defined before the behaviours are made because a behaviour looks up its
  // functions at creation.
  env().DoString("sharedSetting = 'from globals' function Update() record('global Update') end");
  // The chunk sets counter to 1 and Awake raises it to 2, so the assignment inside the function
  // must reach the same table as the top-level one. sharedSetting is not set here and has to come
  // from the globals.
  WriteBuiltin("env.own", R"(
    counter = 1
    function Awake() record(sharedSetting) counter = counter + 1 end)");
  auto* a = Make<LuaBaseBehaviour>("env.own");
  auto* b = Make<LuaBaseBehaviour>("env.own");
  EXPECT_EQ(Calls(), "from globals from globals");
  EXPECT_EQ(a->scriptEnv.RawGet<int>("counter"), 2);
  EXPECT_EQ(b->scriptEnv.RawGet<int>("counter"), 2) << "each behaviour has its own environment";
  EXPECT_TRUE(Eval("counter").IsNil()) << "top-level names stay in the environment";
  ClearCalls();
  tp.Step();
  EXPECT_EQ(Calls(), "global Update global Update") << "a function defined only among the globals is picked up";
}

TEST_F(LuaBehaviourTest, TheClassDecidesWhichEventsAreDelivered) {
  WriteBuiltin("all.events", R"(
    function Awake() record('Awake') end
    function OnEnable() record('OnEnable') end
    function Start() record('Start') end
    function Update() record('Update') end
    function OnApplicationPause(p) record('Pause') end
    function OnDisable() record('OnDisable') end
    function OnDestroy() record('OnDestroy') end)");
  // One row holds a component type, the two flags as authored, and the complete expected record
  // from creation to destruction, so an event too many fails just as a missing one does.
  struct Case {
    std::string type;
    bool baseMessage;
    bool applicationMessage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The flags only widen the lookup: a plain behaviour delivers Awake and OnDestroy alone.
      {"LuaBehaviour", true, true, "Awake OnDestroy"},
      // Base kinds set baseMessage themselves, whatever was authored.
      {"LuaBaseBehaviour", false, true, "Awake OnEnable Start Update OnDisable OnDestroy"},
      {"LuaApplicationBehaviour", false, false, "Awake OnEnable Start Update Pause OnDisable OnDestroy"},
      // Enable and disable only, whatever baseMessage says.
      {"LuaLocalizationBehaviour", false, false, "Awake OnEnable OnDisable OnDestroy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ClearCalls();
    // The object stays outside the scene until AddRoot, so the fields can be set before Awake
    // reads them.
    auto obj = engine::SceneObject::CreateDetached(c.type);
    // The static_cast checks nothing at run time, so a type added to the table must derive from
    // LuaBehaviour.
    auto* b = static_cast<LuaBehaviour*>(obj->AddComponent(c.type));
    ASSERT_TRUE(b);
    b->luaFile = "all.events";
    b->baseMessage = c.baseMessage;
    b->applicationMessage = c.applicationMessage;
    // Entering the scene gives Awake and OnEnable, the step gives Start and Update, and the pause
    // is sent after that. This is why Pause stands between Update and OnDisable in the application
    // kind's row.
    tp.player().activeScene().AddRoot(obj);
    tp.Step();
    tp.player().SendApplicationPause(true);
    tp.player().DestroyImmediate(obj.get());
    EXPECT_EQ(Calls(), c.expected);
  }
}

TEST_F(LuaBehaviourTest, FramesDeliverTheLifecycleInOrder) {
  // Assigning through _ENV defines the functions in the behaviour's own environment. The loop
  // variable is new in each iteration, so each closure records its own name.
  WriteBuiltin("life", R"(
    for _, name in ipairs({'Awake', 'OnEnable', 'Start', 'Update', 'LateUpdate', 'FixedUpdate', 'OnDisable', 'OnDestroy'}) do
      _ENV[name] = function() record(name) end
    end)");
  auto* b = Make<LuaBaseBehaviour>("life");
  // Awake and OnEnable are delivered while the behaviour is being made; Start waits for the first
  // frame.
  EXPECT_EQ(Calls(), "Awake OnEnable");
  ClearCalls();
  tp.Step(0.015);  // the first frame: no fixed step is due yet
  EXPECT_EQ(Calls(), "Start Update LateUpdate");
  ClearCalls();
  tp.Step(0.025);  // one fixed step (0.02) is due before the frame's updates
  EXPECT_EQ(Calls(), "FixedUpdate Update LateUpdate");
  ClearCalls();
  // The frame stepped while disabled adds nothing between OnDisable and OnEnable. OnEnable comes
  // from setEnabled itself, as no frame follows before the check.
  b->setEnabled(false);
  tp.Step(0.015);
  b->setEnabled(true);
  EXPECT_EQ(Calls(), "OnDisable OnEnable");
  ClearCalls();
  // Destroy takes effect at the end of the frame, so the behaviour still gets Update and
  // LateUpdate before OnDisable and OnDestroy. Start does not appear again after the re-enabling.
  tp.player().Destroy(&b->gameObject());
  tp.Step(0.001);
  EXPECT_EQ(Calls(), "Update LateUpdate OnDisable OnDestroy");
}

// Counts the frame passes it is visited in; skips those it is told to at creation.
class PassProbe : public engine::Component {
  QM_COMPONENT(PassProbe)

 public:
  // Awake reads these once, so they must be set before the object enters the scene; setting them
  // later has no effect.
  bool skipUpdate = false, skipLate = false;
  int fixed = 0, updates = 0, lates = 0, starts = 0;
  // The skips are requested in Awake, before the first frame. The component then leaves that pass
  // even though it overrides the method.
  void Awake() override {
    if (skipUpdate) SkipUpdate();
    if (skipLate) SkipLateUpdate();
  }
  void Start() override { ++starts; }
  void FixedUpdate() override { ++fixed; }
  void Update() override { ++updates; }
  void LateUpdate() override { ++lates; }
};

TEST_F(LuaBehaviourTest, ComponentsLeaveTheFramePassesTheyHaveNoWorkIn) {
  auto obj = engine::SceneObject::CreateDetached("Probes");
  auto* both = obj->AddComponent<PassProbe>();
  auto* noUpdate = obj->AddComponent<PassProbe>();
  noUpdate->skipUpdate = true;
  auto* noLate = obj->AddComponent<PassProbe>();
  noLate->skipLate = true;
  tp.player().activeScene().AddRoot(obj);
  // One frame of 0.01 and four of 0.02 make five updates. The first frame is shorter than the 0.02
  // fixed step and brings none; each later one brings one, with 0.01 left over, so fixed is 4.
  tp.Step(0.01);
  tp.StepFrames(4, 0.02);
  EXPECT_EQ(both->updates, 5);
  EXPECT_EQ(both->lates, 5);
  EXPECT_EQ(both->fixed, 4);
  EXPECT_EQ(noUpdate->updates, 0);
  EXPECT_EQ(noUpdate->lates, 5);
  EXPECT_EQ(noLate->updates, 5);
  EXPECT_EQ(noLate->lates, 0);
  EXPECT_EQ(noLate->starts, 1) << "Start does not depend on the passes";

  // A behaviour gets the functions there were at its creation, its own or global ones.
  env().DoString("function FixedUpdate() record('global fixed') end");
  WriteBuiltin("late.only", "function LateUpdate() record('late') end");
  // This script has its own LateUpdate and finds FixedUpdate among the globals. There is no Update
  // in either place at this point.
  Make<LuaBaseBehaviour>("late.only");
  tp.Step(0.02);
  EXPECT_EQ(Calls(), "late") << "no fixed step before Start";
  ClearCalls();
  tp.Step(0.02);
  EXPECT_EQ(Calls(), "global fixed late");
  ClearCalls();
  // Both directions are tried: the removed FixedUpdate keeps running because the behaviour holds
  // the function itself, and the new Update is not picked up because the lookup is over.
  env().DoString("FixedUpdate = nil function Update() record('defined too late') end");
  tp.Step(0.02);
  EXPECT_EQ(Calls(), "global fixed late") << "later changes of the globals change nothing";

  // Destroying components while they sit in the passes' lists is safe.
  const int before = both->updates;
  tp.player().Destroy(noLate);
  tp.player().Destroy(obj.get());
  // Both destructions are deferred, so the first of the two frames still updates the probe and the
  // second does not.
  tp.StepFrames(2);
  EXPECT_EQ(both->updates, before + 1) << "it ran in the frame it was destroyed at the end of";
}

TEST_F(LuaBehaviourTest, AnEmptyScriptNameIsLoggedAndTheBehaviourStaysInert) {
  // The capture has to exist before the behaviour is made, since the error is logged during
  // creation.
  engine::LogCapture cap;
  auto* b = Make<LuaBaseBehaviour>("");
  tp.StepFrames(2);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "lua文件没有指定"));
  // Without a script name no environment is created at all, so there is nothing to call in the
  // frames above.
  EXPECT_TRUE(b->scriptEnv.IsNil());
  EXPECT_EQ(Calls(), "");
}

TEST_F(LuaBehaviourTest, ScriptsThatCannotBeLoadedLeaveTheBehaviourInert) {
  // With this set, a local script is expected to be enciphered. The plain text written next
  // therefore fails to load instead of running.
  SysCfg::isEncrypt = true;
  tests::WriteFile(LocalPath("broken.copy"), "function Awake() record('ran') end");  // not enciphered
  engine::LogCapture cap;
  Make<LuaBaseBehaviour>("broken.copy");
  // This failure is reported with the module name and the path of the local copy that was tried.
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "加载lua文件失败,broken.copy, " + LocalPath("broken.copy").string()));

  // Found nowhere: the loader's error reaches the engine's dispatch, which logs it.
  Make<LuaBaseBehaviour>("missing.script");
  // The prefix gives the component type, the event and, in brackets, the object's name, which is
  // "Behaviour" when Make is not given one.
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "LuaBaseBehaviour.Awake (Behaviour): the script missing.script"));

  // With loadFromResource only the built-in copy counts.
  WriteLocal("only.local", "function Awake() record('local') end");
  // The callback runs before Awake, so the flag already applies to the first load. The local copy
  // exists but is not used as a substitute.
  Make<LuaBaseBehaviour>("only.local", [](LuaBehaviour& b) { b.loadFromResource = true; });
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "the built-in script main/lua/only.local.lua does not exist"));
  tp.StepFrames(2);
  EXPECT_EQ(Calls(), "");
}

TEST_F(LuaBehaviourTest, LoadFromResourceRunsTheBuiltInCopyUnderItsPath) {
  SysCfg::isEncrypt = false;
  WriteLocal("both.copies", "function Awake() record('local') end");
  WriteBuiltin("both.copies", "function Awake() record('built-in ' .. debug.getinfo(1, 'S').source) end");
  Make<LuaBehaviour>("both.copies", [](LuaBehaviour& b) { b.loadFromResource = true; });
  // Without the flag the local copy is preferred to the built-in one, although the built-in one
  // has just been run under the same name.
  Make<LuaBehaviour>("both.copies");
  EXPECT_EQ(Calls(), "built-in @main/lua/both.copies.lua local");
  // The entry comes from the second behaviour. Had the first load been cached under the module
  // name, the second could have received the built-in chunk.
  EXPECT_EQ(LuaVM::loadedLuaFile().count("both.copies"), 1u) << "only the loader's path caches";
}

TEST_F(LuaBehaviourTest, BehavioursOfOneScriptReadTheLocalFileOnce) {
  SysCfg::isEncrypt = true;
  const auto file = WriteLocal("shared.script", "function Awake() record(debug.getinfo(1, 'S').source) end");
  Make<LuaBehaviour>("shared.script");
  // With the file gone, the second behaviour can only get its script from what the first one
  // loaded. Awake still runs for each of them.
  std::filesystem::remove(file);
  Make<LuaBehaviour>("shared.script");
  EXPECT_EQ(Calls(), "@shared.script @shared.script") << "the chunk is named after the module";
}

TEST_F(LuaBehaviourTest, AnErrorInAScriptFunctionIsLoggedAndTheFrameGoesOn) {
  WriteBuiltin("fails", "function Update() local t = nil; return t.field end");
  WriteBuiltin("works", "function Update() record('works') end");
  engine::LogCapture cap;
  // The failing behaviour is made first, and the empty braces skip the setup callback to reach the
  // object's name, which the log line must show.
  Make<LuaBaseBehaviour>("fails", {}, "Failing");
  Make<LuaBaseBehaviour>("works");
  tp.StepFrames(2);
  EXPECT_EQ(Calls(), "works works");
  const auto errors = cap.texts(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u) << "the same failure again within a second is counted, not logged";
  // rfind with position 0 can match only at the start, so this checks a prefix. "fails:1:" is the
  // chunk's name and the line in it.
  EXPECT_EQ(errors[0].rfind("LuaBaseBehaviour.Update (Failing): fails:1: attempt to index a nil value", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos) << errors[0];
}

TEST_F(LuaBehaviourTest, DestructionCallsOnDestroyAndReleasesTheScript) {
  WriteBuiltin("tidy", R"(
    local big = {}
    function Update() end
    function OnDestroy() record('OnDestroy') error('fails while leaving') end)");
  // The baseline is taken before the behaviour exists, so that returning to it means everything
  // the behaviour took was given back.
  const long before = env().LiveReferences();
  // The injection has neither name nor value; creation must cope with it, and destruction must
  // still empty the list.
  auto* b = Make<LuaBaseBehaviour>("tidy", [](LuaBehaviour& b) {
    b.injections.push_back(std::make_shared<Injection>());
  });
  // This shows that the behaviour does hold references; without it the final comparison could pass
  // with nothing to release.
  EXPECT_GT(env().LiveReferences(), before);
  engine::LogCapture cap;
  tp.player().DestroyImmediate(&b->gameObject());
  EXPECT_EQ(Calls(), "OnDestroy");
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "fails while leaving"));
  EXPECT_TRUE(b->scriptEnv.IsNil());
  EXPECT_TRUE(b->injections.empty());
  EXPECT_EQ(env().LiveReferences(), before) << "an error in OnDestroy still releases every reference";
}

TEST_F(LuaBehaviourTest, DestructionReleasesEveryFunctionOfTheScriptInterface) {
  // Every name a behaviour may look up, with every message group switched on: a function cached
  // and then missed by the release would keep its registry reference.
  WriteBuiltin("every.message", R"(
    for _, name in ipairs({'Awake', 'OnDestroy', 'OnEnable', 'OnDisable', 'Start', 'Update', 'LateUpdate',
        'FixedUpdate', 'OnBecameInvisible', 'OnBecameVisible', 'OnCollisionEnter', 'OnCollisionExit',
        'OnCollisionStay', 'OnCollisionEnter2D', 'OnCollisionExit2D', 'OnCollisionStay2D', 'OnTriggerEnter',
        'OnTriggerExit', 'OnTriggerStay', 'OnTriggerEnter2D', 'OnTriggerExit2D', 'OnTriggerStay2D',
        'OnMouseDown', 'OnMouseDrag', 'OnMouseEnter', 'OnMouseExit', 'OnMouseOver', 'OnMouseUp',
        'OnMouseUpAsButton', 'OnApplicationFocus', 'OnApplicationPause', 'OnApplicationQuit'}) do
      _ENV[name] = function() end
    end)");
  const long before = env().LiveReferences();
  // baseMessage is not set here because the base kind turns it on itself; the other three groups
  // have to be asked for before Awake does the lookup.
  auto* b = Make<LuaBaseBehaviour>("every.message", [](LuaBehaviour& b) {
    b.physicsMessage = b.mouseMessage = b.applicationMessage = true;
  });
  // The script defines 32 functions. The check is "at least" because the behaviour may hold
  // further references, such as the one to its environment.
  EXPECT_GE(env().LiveReferences(), before + 32) << "every function is cached";
  tp.player().DestroyImmediate(&b->gameObject());
  EXPECT_EQ(env().LiveReferences(), before);
}

TEST_F(LuaBehaviourTest, TheApplicationKindHearsFocusPauseAndQuit) {
  WriteBuiltin("app", R"(
    function OnApplicationFocus(f) record('focus:' .. tostring(f)) end
    function OnApplicationPause(p) record('pause:' .. tostring(p)) end
    function OnApplicationQuit() record('quit') end)");
  Make<LuaApplicationBehaviour>("app");
  // The flag widens the lookup but this kind does not pass the events on. If it did, each entry
  // below would appear twice.
  Make<LuaBaseBehaviour>("app", [](LuaBehaviour& b) { b.applicationMessage = true; });  // not delivered
  tp.Step();
  tp.player().SendApplicationFocus(false);
  tp.player().SendApplicationPause(true);
  tp.player().SendApplicationPause(false);
  EXPECT_EQ(Calls(), "focus:false pause:true pause:false");
  // Shutdown tells every component the application quits; record() must survive to be read.
  env().DoString("keep = calls");
  // Lua assigns tables by reference, so keep is the recording table itself and also receives the
  // "quit" recorded during this call.
  tp.player().Shutdown();
  EXPECT_EQ(Eval<std::string>("table.concat(keep, ' ')"), "focus:false pause:true pause:false quit");
}

TEST_F(LuaBehaviourTest, TheNewestGameSetsTheCameraHookAndDestroyingAnyGameClearsIt) {
  WriteBuiltin("game.with", "function OnCameraUpdate() record('camera moved') end");
  WriteBuiltin("game.without", "function Update() end");
  Game* first = Make<Game>("game.with");
  ASSERT_TRUE(Game::OnCameraUpdate());
  // The first pair of brackets fetches the stored hook and the second calls it.
  Game::OnCameraUpdate()();
  EXPECT_EQ(Calls(), "camera moved");
  EXPECT_TRUE(Eval<bool>("Game.OnCameraUpdate ~= nil"));

  // Making a Game replaces the hook even when its script defines none, so the first Game's
  // function does not linger.
  Game* second = Make<Game>("game.without");
  EXPECT_FALSE(Game::OnCameraUpdate()) << "the newest Game's script has none";
  // Lua and C++ share one hook: a function assigned in a script is what the C++ side calls next.
  env().DoString("Game.OnCameraUpdate = function() record('set by a script') end");
  Game::OnCameraUpdate()();
  EXPECT_EQ(Calls(), "camera moved set by a script");

  // The hook now comes from a script and not from the first Game, yet destroying that Game clears
  // it, for C++ and Lua alike.
  tp.player().DestroyImmediate(&first->gameObject());
  EXPECT_FALSE(Game::OnCameraUpdate());
  EXPECT_TRUE(Eval("Game.OnCameraUpdate").IsNil());
  EXPECT_TRUE(second->scriptEnv) << "the other Game runs on";
}

TEST_F(LuaBehaviourTest, ALocalisationBehaviourIsSetUpByItsAuthoringDefaults) {
  auto obj = engine::SceneObject::CreateDetached("Label");
  auto* made = static_cast<LuaLocalizationBehaviour*>(obj->AddComponent("LuaLocalizationBehaviour"));
  ASSERT_TRUE(made);
  // Reset is called by hand on a detached object, so the defaults are checked without Awake
  // loading any script.
  made->Reset();
  EXPECT_EQ(made->luaFile, "ui/localization/LocalizationBehaviour");
  ASSERT_EQ(made->injectionsParams.size(), 1u);
  EXPECT_EQ(made->injectionsParams[0]->name, "key");
  EXPECT_EQ(made->injectionsParams[0]->value, "");
  made->Reset();
  EXPECT_EQ(made->injectionsParams.size(), 1u) << "an existing key parameter is kept";

  auto other = std::make_shared<InjectionParam>();
  other->name = "style";
  made->injectionsParams = {other};
  // Reset looks for a parameter named "key", not for an empty list: with "style" present it still
  // adds its own, at index 1.
  made->Reset();
  ASSERT_EQ(made->injectionsParams.size(), 2u);
  EXPECT_EQ(made->injectionsParams[1]->name, "key") << "appended after the existing ones";
  // The default script name is a folder path of the script tree.
  EXPECT_EQ(LuaVM::ModulePath(made->luaFile), "ui/localization/LocalizationBehaviour");
}

// Reaches the protected call by key, as the SDK bridge does.
class DynamicCaller : public LuaDynamicBehaviour {
 public:
  using LuaDynamicBehaviour::Call;
};

TEST_F(LuaBehaviourTest, TheDynamicRegistryCallsByKey) {
  auto obj = engine::SceneObject::Create("Sdk");
  auto* dyn = obj->AddComponent<DynamicCaller>();
  engine::LogCapture cap;
  // A handler receives the table it was registered with first, then a single table that packs the
  // call's arguments.
  env().DoString(R"(
    handler = { name = 'sdk' }
    function handler.OnLogin(tab, names) record(tab.name .. ':' .. table.concat(names, ',')) end
    function handler.Fails(tab) error('login refused') end
    function handler.OnBecameVisible(tab) record('visible ' .. tab.name) end
  )");
  auto handler = env().Global().RawGet<engine::lua::LuaTable>("handler");
  dyn->Register("OnLogin", handler, handler.RawGet<engine::lua::LuaFunction>("OnLogin"));
  dyn->Register("Fails", handler, handler.RawGet<engine::lua::LuaFunction>("Fails"));
  dyn->Register("OnBecameVisible", handler, handler.RawGet<engine::lua::LuaFunction>("OnBecameVisible"));

  // The two arguments arrive as one list, which table.concat joins to "alice,42"; the name "sdk"
  // in front comes from the registered table.
  dyn->Call("OnLogin", {engine::lua::LuaRef(env().DoString("return 'alice'")), engine::lua::LuaRef(env().DoString("return 42"))});
  dyn->Call("NotRegistered", {});
  // The native event goes through the same registry, under its own name as the key.
  dyn->OnBecameVisible();
  dyn->OnBecameInvisible();  // nothing registered under it
  EXPECT_EQ(Calls(), "sdk:alice,42 visible sdk");

  // A failing call is logged with its key and raised again.
  EXPECT_THROW(dyn->Call("Fails", {}), engine::lua::LuaError);
  const auto errors = cap.texts(LogLevel::Error);
  // The count of one also shows that the calls to unregistered keys above passed without a log
  // line.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("login refused"), std::string::npos);
  EXPECT_EQ(errors[0].substr(errors[0].size() - 6), ",Fails");

  // A second registration under a key fails; absent values are refused with a log line.
  EXPECT_THROW(dyn->Register("OnLogin", handler, handler.RawGet<engine::lua::LuaFunction>("OnLogin")),
               std::invalid_argument);
  // First the table is missing, then the function. Each is logged once and neither leaves an
  // entry, hence the count of 2 and the false below.
  dyn->Register("Empty", {}, handler.RawGet<engine::lua::LuaFunction>("OnLogin"));
  dyn->Register("Empty", handler, {});
  EXPECT_EQ(cap.Count(LogLevel::Error, "传入参数为空"), 2u);
  EXPECT_FALSE(dyn->IsRegistered("Empty"));

  dyn->UnRegister("OnLogin");
  // Removing an unknown key does nothing and does not throw.
  dyn->UnRegister("never there");
  ClearCalls();
  dyn->Call("OnLogin", {});
  EXPECT_EQ(Calls(), "");

  // From Lua the same rules hold; destruction releases every reference.
  engine::lua::LuaFunction set = env().Load("dyn = ...", "test");
  // The chunk stores its argument in a global. The cast passes the component as the base type
  // instead of the test's own subclass.
  set.Call(static_cast<LuaDynamicBehaviour*>(dyn));
  // The duplicate key that threw std::invalid_argument in C++ reaches the caller as a LuaError
  // when the registration is made from Lua.
  EXPECT_THROW(env().DoString("dyn:Register('Fails', handler, handler.Fails)"), engine::lua::LuaError);
  env().DoString("dyn:Register('Later', handler, handler.OnLogin) dyn = nil");
  // The test's own handles are dropped before the baseline is read, so that the difference counts
  // what the component releases.
  handler.Reset();
  set.Reset();
  const long before = env().LiveReferences();
  tp.player().DestroyImmediate(obj.get());
  // "OnLogin" was unregistered and "Empty" never got in, which leaves "Fails", "OnBecameVisible"
  // and "Later": three entries with two references each, six in all.
  EXPECT_EQ(env().LiveReferences(), before - 2 * 3) << "three entries, each with a table and a function";
}

}  // namespace
