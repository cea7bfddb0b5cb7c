// The Facebook login and sharing bridge: calls activity methods by name; its answers are logged.
#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/native/NativeBridge.h"

class FacebookSDK : public engine::Component {
  QM_COMPONENT(FacebookSDK)

 public:
  // The last created component (absent once destroyed).
  static FacebookSDK* Instance();

  engine::native::NativeObject javaClass;
  engine::native::NativeObject javaObject;

  void OnLogin();
  void OnShare();
  void OnTick();

  void OnLoginSuccess(const std::string& id);
  void OnShareSuccess(const std::string& info);
  void OnMessage(const std::string& ex);

  void Awake() override;
  bool OnMessage(std::string_view method, const std::string& argument) override;
};
