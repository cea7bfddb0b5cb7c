// The bridge between the game and the phone's native SDK layer: platform login and logout,
// advertisements with awards, analytics and account events, and a remaining-time notice. Calls
// go to methods of the current activity by name; the native layer answers by sending the
// answer's name to this component's scene object (SendMessage), and the component forwards it
// to the script callback registered under the answer's key (LuaDynamicBehaviour::Register).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/native/NativeBridge.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"
#include "sdk/AnalysisEventType.h"

class SDKMgr : public LuaDynamicBehaviour {
  QM_COMPONENT(SDKMgr)

 public:
  engine::native::NativeObject javaClass;
  engine::native::NativeObject javaObject;
  // When set, no native objects are bound and the calls into the native layer do nothing.
  bool isDebug = false;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("isDebug", &SDKMgr::isDebug);
  }

  // Calls into the native layer.
  void PlatformLogin();
  void PlatformLogout();
  void ShowAd(const std::string& tp);
  void OnGameEvent();
  // Picks the activity method by the AnalysisEventType value; other values call nothing.
  void OnAccountEvent(int type, const std::string& content);
  void AppsFlyerEvent(const std::string& content);

  // Answers of the native layer.
  void OnLoginSuccess(const std::string& message);
  void OnLogout();
  void OnLogFailed(const std::string& erroId);
  void OnAdAward();
  void OnShowAdFailed();
  void OnAdClose();
  void OnSendLeftTime(const std::string& time);
  void OnMessge(const std::string& content);

  // Posts `json` to `url` through the network utility; `callback` gets the answer text (or none).
  void OnSend(const std::string& url, const std::string& json,
              std::function<void(const std::optional<std::string>&)> callback);

  void Awake() override;
  bool OnMessage(std::string_view method, const std::string& argument) override;

 private:
  void CallActivity(const std::string& method, const std::vector<engine::native::NativeArg>& args = {});
  void Forward(const std::string& key);
  void Forward(const std::string& key, const std::string& text);
  void Forward(const std::string& key, int value);
};

// Parses a signed 32-bit decimal integer the lenient way the native layer's texts come
// (surrounding white space and a leading sign allowed); none for anything else.
std::optional<int> ParseInt32(const std::string& text);
