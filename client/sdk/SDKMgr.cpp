/*
 * Outgoing calls funnel through CallActivity, which needs the activity bound by Awake. Answers
 * enter at OnMessage, are matched by name and mostly go on through Forward to a script callback.
 * OnSend stands apart: it uses the network component, so isDebug has no effect on it.
 */
#include "sdk/SDKMgr.h"

#include <cctype>
#include <climits>

#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "engine/app/Log.h"
#include "engine/lua/Lua.h"
#include "engine/core/Player.h"
#include "lua/LuaVM.h"

using engine::native::NativeBridge;

// Trims both ends, takes one optional sign and gathers the digits in 64 bits, so the range can be
// checked without overflow. " -42 " gives -42, while "4 2" and "1.5" give none.
std::optional<int> ParseInt32(const std::string& text) {
  size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Covers empty text, blank text and a lone sign.
  if (i == end) return std::nullopt;
  long long value = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is one past INT_MAX because the magnitude of INT_MIN, 2147483648, must still get
    // through here. Checking at each digit also keeps very long texts from overflowing the 64-bit
    // value.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // The sign now decides the edge case: -2147483648 passes, 2147483648 does not.
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

void SDKMgr::Awake() {
  // isDebug must be settled before this runs; if it is cleared later, CallActivity goes ahead with
  // javaObject never bound.
  if (!isDebug) {
    auto& bridge = NativeBridge::Of(player());
    javaClass = bridge.FindClass(NativeBridge::kPlayerClass);
    javaObject = bridge.GetStaticObject(javaClass, NativeBridge::kCurrentActivity);
  }
  player().DontDestroyOnLoad(gameObject());
}

void SDKMgr::CallActivity(const std::string& method, const std::vector<engine::native::NativeArg>& args) {
  if (isDebug) return;
  NativeBridge::Of(player()).Call(javaObject, method, args);
}

void SDKMgr::PlatformLogin() { CallActivity("GoogleLogin"); }
void SDKMgr::PlatformLogout() { CallActivity("GoogleLogout"); }
void SDKMgr::ShowAd(const std::string& tp) { CallActivity("ShowAd", {tp}); }
void SDKMgr::OnGameEvent() { CallActivity("OnGameEvent"); }
void SDKMgr::AppsFlyerEvent(const std::string& content) { CallActivity("OnAppsFlyerEvent", {content}); }

// The enum has a fixed underlying type, so casting any int is well defined and an unlisted value
// simply leaves method null. Type 3 uses the same activity method name as OnGameEvent(), but
// passes the content along.
void SDKMgr::OnAccountEvent(int type, const std::string& content) {
  const char* method = nullptr;
  switch (static_cast<AnalysisEventType>(type)) {
    case AnalysisEventType::UserData: method = "OnUserData"; break;
    case AnalysisEventType::OnceUserData: method = "OnOnceUserData"; break;
    case AnalysisEventType::GameEvent: method = "OnGameEvent"; break;
    case AnalysisEventType::PublicEvent: method = "OnPublicEvent"; break;
    case AnalysisEventType::Login: method = "OnLogin"; break;
  }
  if (method) CallActivity(method, {content});
}

namespace {
// Pushes the text with its length, so embedded zero bytes survive. The reference is taken before
// the pop, which leaves the Lua stack as it was.
engine::lua::LuaRef Text(const std::string& s) {
  lua_State* L = LuaVM::luaEnv().State();
  lua_pushlstring(L, s.data(), s.size());
  engine::lua::LuaRef r(L, -1);
  lua_pop(L, 1);
  return r;
}
engine::lua::LuaRef Integer(int v) {
  lua_State* L = LuaVM::luaEnv().State();
  lua_pushinteger(L, v);
  engine::lua::LuaRef r(L, -1);
  lua_pop(L, 1);
  return r;
}
}  // namespace

// An answer whose key has no registered callback is dropped silently, so scripts may register just
// the ones they need.
void SDKMgr::Forward(const std::string& key) {
  if (!IsRegistered(key)) return;
  Call(key, {});
}
void SDKMgr::Forward(const std::string& key, const std::string& text) {
  if (!IsRegistered(key)) return;
  Call(key, {Text(text)});
}
void SDKMgr::Forward(const std::string& key, int value) {
  if (!IsRegistered(key)) return;
  Call(key, {Integer(value)});
}

// Logged before forwarding, so the login leaves a trace even without a script callback.
void SDKMgr::OnLoginSuccess(const std::string& message) {
  engine::Log::Info("用户id:{0}", message);
  Forward("OnLoginSuccess", message);
}
void SDKMgr::OnLogout() { Forward("OnLogout"); }
void SDKMgr::OnLogFailed(const std::string& erroId) { Forward("OnLogFailed", erroId); }
void SDKMgr::OnAdAward() { Forward("OnAdAward"); }
void SDKMgr::OnShowAdFailed() { Forward("OnShowAdFailed"); }
// The script key differs from the message name here: the callback must be registered as
// "BackToGame".
void SDKMgr::OnAdClose() { Forward("BackToGame"); }
void SDKMgr::OnSendLeftTime(const std::string& time) {
  // Scripts receive a number under the key "GetLeftTime": "90" arrives as 90, and text that is no
  // integer is dropped.
  if (auto value = ParseInt32(time)) Forward("GetLeftTime", *value);
}
void SDKMgr::OnMessge(const std::string& content) { engine::Log::Warning("SDKLog:{0}", content); }

void SDKMgr::OnSend(const std::string& url, const std::string& json,
                    std::function<void(const std::optional<std::string>&)> callback) {
  auto* network = AssetsManager::AssetsUpdate::NetworkUtility::Instance();
  if (!network) {
    // Without the network component there is nobody to send; the caller hears nothing.
    engine::Log::Error("SDKMgr.OnSend: no NetworkUtility to send {0}", url);
    return;
  }
  network->Send(url, json, std::move(callback), "POST");
}

// The spelling of each name, "OnMessge" included, must match what is sent. Messages without a use
// for the argument ignore it; false means the name is unknown here.
bool SDKMgr::OnMessage(std::string_view method, const std::string& argument) {
  if (method == "OnLoginSuccess") OnLoginSuccess(argument);
  else if (method == "OnLogout") OnLogout();
  else if (method == "OnLogFailed") OnLogFailed(argument);
  else if (method == "OnAdAward") OnAdAward();
  else if (method == "OnShowAdFailed") OnShowAdFailed();
  else if (method == "OnAdClose") OnAdClose();
  else if (method == "OnSendLeftTime") OnSendLeftTime(argument);
  else if (method == "OnMessge") OnMessge(argument);
  else return false;
  return true;
}
