/*
 * Awake publishes this component in the player's state and binds the current activity, which the
 * outgoing calls need as their receiver. Answers arrive by name in the two-argument OnMessage,
 * which hands the text to the matching handler.
 */
#include "sdk/FacebookSDK.h"

#include "engine/app/Log.h"
#include "engine/core/Player.h"

using engine::native::NativeBridge;

namespace {
struct Registration {
  engine::Ref<FacebookSDK> instance;
};
}  // namespace

FacebookSDK* FacebookSDK::Instance() { return engine::Player::Current().state().Get<Registration>().instance.get(); }

void FacebookSDK::Awake() {
  player().state().Get<Registration>().instance = engine::Ref<FacebookSDK>(this);
  player().DontDestroyOnLoad(gameObject());
  auto& bridge = NativeBridge::Of(player());
  // The class comes first because the activity is read from its static field.
  javaClass = bridge.FindClass(NativeBridge::kPlayerClass);
  javaObject = bridge.GetStaticObject(javaClass, NativeBridge::kCurrentActivity);
}

void FacebookSDK::OnLogin() { NativeBridge::Of(player()).Call(javaObject, "Login"); }
void FacebookSDK::OnShare() { NativeBridge::Of(player()).Call(javaObject, "Share"); }
void FacebookSDK::OnTick() { NativeBridge::Of(player()).Call(javaObject, "OnTick"); }

void FacebookSDK::OnLoginSuccess(const std::string& id) { engine::Log::Info("用户id:{0}", id); }
void FacebookSDK::OnShareSuccess(const std::string& info) { engine::Log::Info("分享成功:{0}", info); }
void FacebookSDK::OnMessage(const std::string& ex) { engine::Log::Warning(ex); }

// Names must match exactly. The name "OnMessage" leads to the one-argument overload, and false
// tells the caller that no handler took the message.
bool FacebookSDK::OnMessage(std::string_view method, const std::string& argument) {
  if (method == "OnLoginSuccess") OnLoginSuccess(argument);
  else if (method == "OnShareSuccess") OnShareSuccess(argument);
  else if (method == "OnMessage") OnMessage(argument);
  else return false;
  return true;
}
