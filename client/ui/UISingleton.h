// A host-code panel with one registered instance per panel type T (T derives from
// UISingleton<T>). The panel registers itself when it opens; the registration lives in the
// running player's state, so each player starts without one.
#pragma once

#include <any>
#include <string>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "ui/UIBase.h"

template <class T>
class UISingleton : public UIBase {
 public:
  // The registered instance, or null (with an error logged) before any panel of T opened.
  static T* Instance() {
    T* instance = Slot().instance.get();
    if (!instance) engine::Log::Error("Must be call function of UISingleton.OnOpen");
    return instance;
  }

  // Registers this object's T, unless another one is registered already. Derived panels that
  // override it call it first.
  void OnOpen(const std::any& /*param*/) override {
    auto& slot = Slot();
    T* registered = slot.instance.get();
    if (registered && registered != static_cast<UIBase*>(this)) {
      engine::Log::Error("Already exist the singleton of" + std::string(T::kTypeName));
      return;
    }
    slot.instance = engine::Ref<T>(gameObject().template GetComponent<T>());
  }

 private:
  struct Registration {
    engine::Ref<T> instance;
  };
  static Registration& Slot() { return engine::Player::Current().state().template Get<Registration>(); }
};
