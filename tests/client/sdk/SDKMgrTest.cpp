/*
 * Runs Lua snippets against the SDK manager and the Facebook component and checks what crosses the
 * native bridge in both directions. Going out, a script call becomes a NativeCall that the bridge
 * records at once. Coming in, an answer is addressed by scene object name and method name, waits
 * for a player step, and ends in a registered Lua callback or a log line. Tests of the manager
 * call MakeSdk first, which puts it in a scene and publishes it to Lua as sdk. One test also runs
 * a local HTTP server on a second thread to follow a post and its reply.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "ClientTypes.h"
#include "client/lua/LuaFixture.h"
#include "engine/app/Log.h"
#include "engine/native/NativeBridge.h"
#include "engine/net/WebRequestPump.h"
#include "sdk/FacebookSDK.h"
#include "sdk/SDKMgr.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer looks this hook up by its fixed name, hence the C linkage. The first entry drops
// race reports that involve the HTTP library, the second ignores intercepted calls made from it.
// Races whose stacks do not touch that library are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\ncalled_from_lib:libcpp-httplib.so\n";
}
#endif

namespace {

using engine::LogLevel;
using engine::native::NativeAnswer;
using engine::native::NativeBridge;
using engine::native::NativeCall;

// The id the bridge gives the current activity object: the player class and its static field
// joined by a dot. Expected calls are compared against it as their receiver.
const std::string kActivity = std::string(NativeBridge::kPlayerClass) + "." + NativeBridge::kCurrentActivity;

// Every answer key a script may register; each callback records "key:argument" (the argument's
// Lua type too when it is not text) or "key:" for none.
constexpr const char* kRegisterAll = R"(
  local keys = { 'OnLoginSuccess', 'OnLogout', 'OnLogFailed', 'OnAdAward', 'OnShowAdFailed',
                 'BackToGame', 'GetLeftTime', 'OnAdClose', 'OnSendLeftTime' }
  local owner = {}
  for _, k in ipairs(keys) do
    sdk:Register(k, owner, function(self, args)
      assert(self == owner)
      local v = args[1]
      if v == nil then record(k .. ':')
      elseif type(v) == 'string' then record(k .. ':' .. v)
      else record(k .. ':' .. math.type(v) .. ' ' .. tostring(v)) end
    end)
  end
)";

// LuaFixture is a base class, so its player and Lua environment are complete before the
// constructor body registers types and starts recording.
class SDKMgrTest : public ::testing::Test, protected tests::LuaFixture {
 protected:
  SDKMgrTest() {
    RegisterClientTypes();
    StartRecording();
  }
  // The SDK manager on its scene object, as the start scene carries it.
  SDKMgr* MakeSdk(bool isDebug = false) {
    // The object is built outside any scene so that isDebug is set before AddRoot. Binding to the
    // activity depends on that flag and is finished when MakeSdk returns; adding the component to
    // an object already in a scene could bind before the flag arrives. The object's name is the
    // address that answers are sent to.
    auto obj = engine::SceneObject::CreateDetached("SDKMgr");
    auto* sdk = obj->AddComponent<SDKMgr>();
    sdk->isDebug = isDebug;
    tp.player().activeScene().AddRoot(obj);
    env().Global().Set("sdk", sdk);
    return sdk;
  }
  NativeBridge& bridge() { return NativeBridge::Of(tp.player()); }
};

TEST_F(SDKMgrTest, CallsReachTheActivityMethodsByName) {
  SDKMgr* sdk = MakeSdk();
  EXPECT_EQ(sdk->javaObject.id, kActivity);
  struct Case {
    std::string lua;
    std::vector<NativeCall> calls;
  };
  // An account event's kind picks the activity method, and scripts may pass the enum or its plain
  // number. Numbers 0 and 6 match no kind and must leave no call at all.
  const std::vector<Case> cases = {
      {"sdk:PlatformLogin()", {{kActivity, "GoogleLogin", {}}}},
      {"sdk:PlatformLogout()", {{kActivity, "GoogleLogout", {}}}},
      {"sdk:ShowAd('video')", {{kActivity, "ShowAd", {"video"}}}},
      {"sdk:OnGameEvent()", {{kActivity, "OnGameEvent", {}}}},
      {"sdk:AppsFlyerEvent('{\"af\":1}')", {{kActivity, "OnAppsFlyerEvent", {"{\"af\":1}"}}}},
      {"sdk:OnAccountEvent(AnalysisEventType.UserData, 'a')", {{kActivity, "OnUserData", {"a"}}}},
      {"sdk:OnAccountEvent(2, 'b')", {{kActivity, "OnOnceUserData", {"b"}}}},
      {"sdk:OnAccountEvent(3, 'c')", {{kActivity, "OnGameEvent", {"c"}}}},
      {"sdk:OnAccountEvent(4, 'd')", {{kActivity, "OnPublicEvent", {"d"}}}},
      {"sdk:OnAccountEvent(AnalysisEventType.Login, 'e')", {{kActivity, "OnLogin", {"e"}}}},
      {"sdk:OnAccountEvent(0, 'none')", {}},
      {"sdk:OnAccountEvent(6, 'none')", {}},
  };
  for (const auto& c : cases) {
    // Clearing before each script removes the calls made by binding or by the previous case, so
    // comparing whole lists also catches an extra call.
    bridge().ClearCalls();
    env().DoString(c.lua, "case");
    EXPECT_EQ(bridge().calls(), c.calls) << c.lua;
  }
}

TEST_F(SDKMgrTest, DebugModeBindsNothingAndCallsNothing) {
  SDKMgr* sdk = MakeSdk(true);
  EXPECT_FALSE(sdk->javaObject);
  EXPECT_FALSE(sdk->javaClass);
  EXPECT_TRUE(Eval<bool>("sdk.isDebug"));
  env().DoString("sdk:PlatformLogin() sdk:ShowAd('x') sdk:OnAccountEvent(1, 'y')", "case");
  EXPECT_TRUE(bridge().calls().empty());
  // MakeSdk added the object to the active scene, so finding it in the persistent one shows that
  // the manager moved itself, even in debug mode.
  EXPECT_EQ(sdk->gameObject().scene(), &tp.player().persistentScene()) << "survives scene loads";
}

TEST_F(SDKMgrTest, AnswersReachTheScriptCallbacksByName) {
  MakeSdk();
  engine::LogCapture log;
  // Before any registration: dropped without error.
  bridge().SendAnswer({"SDKMgr", "OnLoginSuccess", "early", 0});
  tp.Step();
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(log.texts(LogLevel::Error).empty());
  EXPECT_TRUE(log.Contains(LogLevel::Info, "用户id:early"));

  env().DoString(kRegisterAll, "register");
  struct Case {
    std::string method, argument, recorded;
  };
  // Two answers reach scripts under another key: OnAdClose calls BackToGame and OnSendLeftTime
  // calls GetLeftTime. The script registers the native names too, so a callback under the wrong
  // key would show up. The left time arrives as text and is passed on as a Lua integer if it is a
  // whole number that fits 32 bits; 2147483648 is one too large and, like "4.2" and empty text,
  // reaches no callback. OnMessge is only logged.
  const std::vector<Case> cases = {
      {"OnLoginSuccess", "u-1", "OnLoginSuccess:u-1"},
      {"OnLogout", "", "OnLogout:"},
      {"OnLogFailed", "E42", "OnLogFailed:E42"},
      {"OnAdAward", "", "OnAdAward:"},
      {"OnShowAdFailed", "", "OnShowAdFailed:"},
      {"OnAdClose", "", "BackToGame:"},
      {"OnSendLeftTime", "42", "GetLeftTime:integer 42"},
      {"OnSendLeftTime", "-7", "GetLeftTime:integer -7"},
      {"OnSendLeftTime", "4.2", ""},
      {"OnSendLeftTime", "", ""},
      {"OnSendLeftTime", "2147483648", ""},
      {"OnMessge", "native says hi", ""},
  };
  for (const auto& c : cases) {
    ClearCalls();
    bridge().SendAnswer({"SDKMgr", c.method, c.argument, 0});
    tp.Step();
    EXPECT_EQ(Calls(), c.recorded) << c.method << "(" << c.argument << ")";
  }
  EXPECT_TRUE(log.Contains(LogLevel::Info, "用户id:u-1"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "SDKLog:native says hi"));
  // The capture spans the whole table, so the rejected left times are also shown to log no error.
  EXPECT_TRUE(log.texts(LogLevel::Error).empty());
}

// A script callback that fails is logged with its own error, and the answer counts as received.
TEST_F(SDKMgrTest, AFailingAnswerCallbackLogsItsOwnError) {
  MakeSdk();
  // Level 0 makes Lua's error leave out the script position, so the message is exactly this text.
  env().DoString("sdk:Register('OnLoginSuccess', {}, function() error('login handler broke', 0) end)");
  engine::LogCapture log;
  bridge().SendAnswer({"SDKMgr", "OnLoginSuccess", "u-1", 0});
  tp.Step();
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "login handler broke"));
  EXPECT_FALSE(log.ContainsSubstring(LogLevel::Warning, "has no receiver of")) << "the receiver was there";
}

TEST_F(SDKMgrTest, AnswerRulesPlayALoginThrough) {
  MakeSdk();
  env().DoString(kRegisterAll, "register");
  // The rule queues this answer when GoogleLogin is called. A delay of 2 lets two frames pass and
  // delivers on the third step, which is why nothing is recorded after StepFrames(2).
  bridge().AnswerOn("GoogleLogin", {{"SDKMgr", "OnLoginSuccess", "player-9", 2}});
  env().DoString("sdk:PlatformLogin()", "login");
  tp.StepFrames(2);
  EXPECT_EQ(Calls(), "");
  tp.Step();
  EXPECT_EQ(Calls(), "OnLoginSuccess:player-9");
}

TEST_F(SDKMgrTest, OnSendPostsThroughTheNetworkUtility) {
  httplib::Server server;
  std::string body, contentType;
  server.Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    contentType = req.get_header_value("Content-Type");
    res.set_content("{\"ok\":true}", "application/json");
  });
  // One request per connection, so the server closes it after replying and no idle connection
  // holds up the shutdown below.
  server.set_keep_alive_max_count(1);
  const int port = server.bind_to_any_port("127.0.0.1");
  // This assertion has to come before the thread starts. A failed ASSERT returns from the test,
  // and destroying a thread that is still joinable would end the whole process.
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  // The manager posts through this component, so it must exist before the script calls OnSend.
  auto net = engine::SceneObject::Create("Network");
  net->AddComponent<AssetsManager::AssetsUpdate::NetworkUtility>();
  MakeSdk();
  env().DoString("sdk:OnSend('http://127.0.0.1:" + std::to_string(port) +
                     "/report', '{\"n\":1}', function(text) record('answer:' .. tostring(text)) end)",
                 "send");
  auto& pump = engine::net::WebRequestPump::Of(tp.player());
  // The reply becomes a Lua callback during a step, so the loop alternates between waiting for
  // network activity and stepping, and gives up after 500 rounds.
  for (int i = 0; i < 500 && Calls().empty(); ++i) {
    pump.WaitForActivity(20);
    tp.Step();
  }
  // The listening call blocks its thread until stop, so stop comes before join. The handler writes
  // body on that thread; reading it after join needs no lock.
  server.stop();
  thread.join();
  EXPECT_EQ(Calls(), "answer:{\"ok\":true}");
  EXPECT_EQ(body, "{\"n\":1}");
}

TEST_F(SDKMgrTest, FacebookCallsAndLoggedAnswers) {
  auto obj = engine::SceneObject::Create("Facebook");
  auto* fb = obj->AddComponent<FacebookSDK>();
  EXPECT_EQ(FacebookSDK::Instance(), fb);
  EXPECT_TRUE(Eval<bool>("FacebookSDK.Instance ~= nil"));
  env().DoString("FacebookSDK.Instance:OnLogin() FacebookSDK.Instance:OnShare() FacebookSDK.Instance:OnTick()", "fb");
  EXPECT_EQ(bridge().calls(), (std::vector<NativeCall>{{kActivity, "Login", {}}, {kActivity, "Share", {}},
                                                        {kActivity, "OnTick", {}}}));
  engine::LogCapture log;
  // These answers go to the object named "Facebook", and their effect is a log line: information
  // for the two successes, a warning for the message.
  bridge().SendAnswer({"Facebook", "OnLoginSuccess", "fb-1", 0});
  bridge().SendAnswer({"Facebook", "OnShareSuccess", "post", 0});
  bridge().SendAnswer({"Facebook", "OnMessage", "careful", 0});
  tp.Step();
  EXPECT_TRUE(log.Contains(LogLevel::Info, "用户id:fb-1"));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "分享成功:post"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "careful"));
  auto second = engine::SceneObject::Create("Facebook2");
  auto* fb2 = second->AddComponent<FacebookSDK>();
  EXPECT_EQ(FacebookSDK::Instance(), fb2) << "the last created one";
}

}  // namespace
