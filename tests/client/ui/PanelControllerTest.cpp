// Panel controllers: LuaUIBase forwards the seven notifications to the functions its script
// defines (values converted), forgets them when destroyed; UISingleton keeps the first panel.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "engine/app/Log.h"
#include "engine/lua/LuaError.h"
#include "lua/behaviours/LuaUIBase.h"
#include "tests/client/lua/LuaFixture.h"
#include "ui/UISingleton.h"

namespace {

using engine::LogLevel;

// Scripts call record(), and Calls() returns the recorded entries in order, joined by spaces. One
// string comparison thus checks which functions ran, their order and the values they received.
class PanelControllerTest : public ::testing::Test, protected tests::LuaFixture {
 protected:
  void SetUp() override { StartRecording(); }
  // Sends the six notifications after OnOpen.
  static void SendTheOthers(LuaUIBase& c) {
    // OnOpen is left out because its parameter differs from test to test, so each test sends it
    // itself.
    c.OnBecomeTopUI(UIType::Popup);
    c.OnBecomeSecondaryUI(UIType::Normal, "Top");
    c.OnMessage("msg", 42);
    c.OnAfterPlayOpenAnimation();
    c.OnBeforePlayCloseAnimation();
    c.OnClose();
  }
};

TEST_F(PanelControllerTest, EveryNotificationReachesItsScriptFunction) {
  WriteBuiltin("ui.full", R"(
    function Awake() record('Awake') end
    function OnOpen(p) record('OnOpen:' .. tostring(p)) end
    function OnBecomeTopUI(k) record('OnBecomeTopUI:' .. tostring(k)) end
    function OnBecomeSecondaryUI(k, name) record('OnBecomeSecondaryUI:' .. tostring(k) .. ':' .. name) end
    function OnMessage(name, data) record('OnMessage:' .. name .. ':' .. tostring(data)) end
    function OnAfterPlayOpenAnimation() record('OnAfterPlayOpenAnimation') end
    function OnBeforePlayCloseAnimation() record('OnBeforePlayCloseAnimation') end
    function OnClose() record('OnClose') end)");
  LuaUIBase* c = Make<LuaUIBase>("ui.full");
  // Awake has already run while the controller was being made. Dropping its record leaves only the
  // notifications to compare.
  ClearCalls();
  c->OnOpen(std::string("p"));
  SendTheOthers(*c);
  // Enum values arrive as plain numbers, Popup as 1 and Normal as 0, and the integer 42 prints
  // without a decimal point.
  EXPECT_EQ(Calls(),
            "OnOpen:p OnBecomeTopUI:1 OnBecomeSecondaryUI:0:Top OnMessage:msg:42 OnAfterPlayOpenAnimation "
            "OnBeforePlayCloseAnimation OnClose");
}

TEST_F(PanelControllerTest, AScriptWithOnlyOnOpenIgnoresTheRestAndDestructionForgetsIt) {
  WriteBuiltin("ui.onlyopen", "function OnOpen(p) record('OnOpen:' .. p.greeting) end");
  LuaUIBase* c = Make<LuaUIBase>("ui.onlyopen");
  // A Lua table handed in as the parameter must reach the script still as a table, or p.greeting
  // could not be read there.
  engine::lua::LuaRef param = env().DoString("return { greeting = 'hello' }");
  c->OnOpen(param);
  // The script defines none of these functions, so all six calls must pass without a record and
  // without an error.
  SendTheOthers(*c);
  EXPECT_EQ(Calls(), "OnOpen:hello");
}

TEST_F(PanelControllerTest, DestroyingThePanelClearsItsCallbacks) {
  WriteBuiltin("ui.counted", "function OnOpen() record('OnOpen') end function OnClose() record('OnClose') end");
  LuaUIBase* c = Make<LuaUIBase>("ui.counted");
  auto keep = c->shared_from_this();  // the controller object outlives its destruction here
  tp.player().DestroyImmediate(&c->gameObject());
  // The script does define both functions, so an empty record can only mean that destruction
  // dropped the stored callbacks.
  c->OnOpen({});
  c->OnClose();
  EXPECT_EQ(Calls(), "");
}

TEST_F(PanelControllerTest, ValuesReachScriptsAsLuaValues) {
  WriteBuiltin("ui.values", "function OnMessage(name, v) record(name .. '=' .. type(v) .. ':' .. tostring(v)) end");
  LuaUIBase* c = Make<LuaUIBase>("ui.values");
  // An empty std::any becomes nil. The script reports type(v) beside the text, because a number
  // and a string holding the same digits would print alike.
  c->OnMessage("none", {});
  c->OnMessage("text", std::string("t"));
  c->OnMessage("flag", true);
  c->OnMessage("int", 7);
  c->OnMessage("real", 0.5);
  c->OnMessage("kind", UIType::Popup);
  EXPECT_EQ(Calls(), "none=nil:nil text=string:t flag=boolean:true int=number:7 real=number:0.5 kind=number:1");
}

TEST_F(PanelControllerTest, AScriptErrorReachesTheCaller) {
  WriteBuiltin("ui.broken", "function OnOpen() error('broken panel') end");
  LuaUIBase* c = Make<LuaUIBase>("ui.broken");
  // The controller does not swallow the failure: whoever opens the panel receives the LuaError and
  // has to be ready for it.
  EXPECT_THROW(c->OnOpen({}), engine::lua::LuaError);
}

// UISingleton takes the panel's own type as its argument, so the instance it keeps belongs to this
// type alone and its messages can name it.
class SingletonPanel : public UISingleton<SingletonPanel> {
  QM_COMPONENT(SingletonPanel)
};

TEST(UISingletonTest, TheFirstOpenedPanelStays) {
  tests::TestPlayer tp;
  engine::LogCapture log;
  // A panel registers in its OnOpen, as the expected message says. While none has been opened, the
  // getter logs and returns null.
  EXPECT_EQ(SingletonPanel::Instance(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Must be call function of UISingleton.OnOpen"));

  auto* first = engine::SceneObject::Create("First")->AddComponent<SingletonPanel>();
  auto* second = engine::SceneObject::Create("Second")->AddComponent<SingletonPanel>();
  first->OnOpen({});
  first->OnOpen({});  // the same one again: fine
  second->OnOpen({});
  // Of the three OnOpen calls only the one on second is refused, so the count is exactly 1:
  // opening the registered panel again is not a duplicate.
  EXPECT_EQ(log.Count(LogLevel::Error, "Already exist the singleton ofSingletonPanel"), 1u);
  EXPECT_EQ(SingletonPanel::Instance(), first);
}

}  // namespace
