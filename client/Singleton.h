// Single-instance base of long-lived components (Main, Timer). The first instance registered
// stays; a later one logs an error and is not registered. The registration lives in the running
// player's state, so each player starts without one.
#pragma once

#include <string>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/Player.h"

template <class T>
class Singleton : public engine::Component {
 public:
  // The registered instance, or null (with an error logged) before any registration.
  static T* Instance() {
    T* instance = Slot().instance.get();
    if (!instance) engine::Log::Error("Must be call function of Singleton.Awake");
    return instance;
  }
  // The registered instance or null, quietly: for clean-up that may run after it has gone.
  static T* Existing() { return Slot().instance.get(); }

 protected:
  // The creation hook. Derived classes that override it call it first.
  void Awake() override {
    auto& slot = Slot();
    T* registered = slot.instance.get();
    if (registered && registered != static_cast<engine::Component*>(this)) {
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
