// The SDK bridge: SDKMgr (a LuaDynamicBehaviour: scripts register their answer callbacks on it),
// FacebookSDK, AnalysisEventType, and the native handles they hold (engine.native.NativeObject).
#include <functional>
#include <optional>
#include <string>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "sdk/AnalysisEventType.h"
#include "sdk/FacebookSDK.h"
#include "sdk/SDKMgr.h"

namespace bindings {

// Registers the native SDK bridge with Lua: the handle type, the event kinds, and the two
// components that scripts use for login, ads, analytics and sharing. Requests such as
// PlatformLogin and results such as OnLoginSuccess are bound side by side, so a script can call
// either kind. The strings are the names scripts look up, so changing the spelling of one,
// OnMessge included, breaks the scripts that use it.
void BindSdk(engine::lua::LuaEnv& env) {
  using engine::native::NativeObject;
  // The empty constructor lets a script create a handle itself and then fill in id and isClass,
  // which are both writable fields.
  env.Class<NativeObject>("engine.native.NativeObject")
      .Doc("A class or object of the native side, by name")
      .Constructor<>()
      .Field("id", &NativeObject::id)
      .Field("isClass", &NativeObject::isClass);

  env.Enum<AnalysisEventType>("AnalysisEventType", {{"UserData", AnalysisEventType::UserData},
                                                    {"OnceUserData", AnalysisEventType::OnceUserData},
                                                    {"GameEvent", AnalysisEventType::GameEvent},
                                                    {"PublicEvent", AnalysisEventType::PublicEvent},
                                                    {"Login", AnalysisEventType::Login}});

  // Derives from LuaDynamicBehaviour and not directly from Component, unlike FacebookSDK.
  engine::lua::BindFields<SDKMgr>(env.Class<SDKMgr>("SDKMgr")
      .Doc("The bridge to the phone's native SDK: login, ads, analytics").Base<LuaDynamicBehaviour>())
      .Field("javaClass", &SDKMgr::javaClass)
      .Field("javaObject", &SDKMgr::javaObject)
      .Method("PlatformLogin", &SDKMgr::PlatformLogin)
      .Method("PlatformLogout", &SDKMgr::PlatformLogout)
      .Method("ShowAd", &SDKMgr::ShowAd, {"tp"})
      .Method("OnGameEvent", &SDKMgr::OnGameEvent)
      .Method("OnAccountEvent", &SDKMgr::OnAccountEvent, {"type", "content"})
      .Method("AppsFlyerEvent", &SDKMgr::AppsFlyerEvent, {"content"})
      .Method("OnLoginSuccess", &SDKMgr::OnLoginSuccess, {"message"})
      .Method("OnLogout", &SDKMgr::OnLogout)
      .Method("OnLogFailed", &SDKMgr::OnLogFailed, {"erroId"})
      .Method("OnAdAward", &SDKMgr::OnAdAward)
      .Method("OnShowAdFailed", &SDKMgr::OnShowAdFailed)
      .Method("OnAdClose", &SDKMgr::OnAdClose)
      .Method("OnSendLeftTime", &SDKMgr::OnSendLeftTime, {"time"})
      .Method("OnMessge", &SDKMgr::OnMessge, {"content"})
      .Method("OnSend", [](SDKMgr& sdk, const std::string& url, const std::string& json,
                           std::function<void(std::optional<std::string>)> callback) {
        // The callback is captured by copy, so the wrapper stays valid if OnSend keeps it after
        // this call has returned.
        sdk.OnSend(url, json, [callback](const std::optional<std::string>& text) {
          // A script may pass no callback, and calling an empty std::function would throw. An
          // absent text is still passed on, as an empty optional, so the callback must be ready
          // for nil as well as a string.
          if (callback) callback(text);
        });
      }, {"url", "json", "callback(text)"});

  // Instance is looked up at each read, not stored at registration. OnMessage goes through a
  // lambda that fixes the signature scripts see to one string.
  env.Class<FacebookSDK>("FacebookSDK")
      .Doc("Facebook login and share through the native SDK")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return FacebookSDK::Instance(); })
      .Field("javaClass", &FacebookSDK::javaClass)
      .Field("javaObject", &FacebookSDK::javaObject)
      .Method("OnLogin", &FacebookSDK::OnLogin)
      .Method("OnShare", &FacebookSDK::OnShare)
      .Method("OnTick", &FacebookSDK::OnTick)
      .Method("OnLoginSuccess", &FacebookSDK::OnLoginSuccess, {"id"})
      .Method("OnShareSuccess", &FacebookSDK::OnShareSuccess, {"info"})
      .Method("OnMessage", [](FacebookSDK& fb, const std::string& ex) { fb.OnMessage(ex); }, {"ex"});
}

}  // namespace bindings
