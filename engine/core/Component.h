// A behaviour attached to a scene object. The player calls its lifecycle methods:
// Awake when it first lives on an active object, OnEnable/OnDisable as it becomes active and
// enabled or stops being so, Start before its first Update, Update/LateUpdate each frame,
// FixedUpdate per fixed step, OnDestroy when it is destroyed.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/Coroutine.h"
#include "engine/core/Object.h"

namespace engine {

class SceneObject;
class Transform;
class Player;

// Declares the component's type name (the name the type registry and logs use).
#define QM_COMPONENT(TypeName)                                        \
 public:                                                              \
  static constexpr std::string_view kTypeName = #TypeName;            \
  std::string_view typeName() const override { return kTypeName; }

class Component : public Object {
 public:
  static constexpr std::string_view kTypeName = "Component";
  virtual std::string_view typeName() const { return kTypeName; }
  // UI components live on rectangles: adding one to an object with a plain transform turns
  // that transform into a RectTransform (same position, rotation and scale).
  virtual bool needsRectTransform() const { return false; }

  SceneObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  Player& player() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Starts a coroutine owned by this component: it runs now up to its first suspension and is
  // resumed by the player's frame loop; it stops when this component is destroyed.
  CoroutineHandle StartCoroutine(Coroutine coroutine);
  void StopCoroutine(const CoroutineHandle& handle);
  void StopAllCoroutines();

  // Lifecycle, called by the player.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Application notifications, delivered by the host through the player.
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

  // A message sent to the scene object by name (SceneObject::SendMessage). Returns true when this
  // component handles the method.
  virtual bool OnMessage(std::string_view /*method*/, const std::string& /*argument*/) { return false; }

 protected:
  Component() = default;

  // Takes the component out of a frame pass for good: the player stops visiting it for
  // FixedUpdate, Update or LateUpdate. For components whose handler of that pass does nothing
  // (a script without "Update", say), so that large scenes pay only for the work they do.
  void SkipFixedUpdate() { skipPasses_ |= kSkipFixedUpdate; }
  void SkipUpdate() { skipPasses_ |= kSkipUpdate; }
  void SkipLateUpdate() { skipPasses_ |= kSkipLateUpdate; }
  // Brings the component back into a pass it skipped (its handler has work again): it is
  // visited from the next run of that pass on.
  void JoinFixedUpdate() { JoinPass(kSkipFixedUpdate); }
  void JoinUpdate() { JoinPass(kSkipUpdate); }
  void JoinLateUpdate() { JoinPass(kSkipLateUpdate); }

 private:
  friend class SceneObject;
  friend class Player;
  SceneObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableNotified_ = false;  // OnEnable delivered and OnDisable not yet
  static constexpr uint8_t kSkipFixedUpdate = 1, kSkipUpdate = 2, kSkipLateUpdate = 4;
  void JoinPass(uint8_t bit);
  uint8_t skipPasses_ = 0;
  uint8_t leftPasses_ = 0;  // the passes whose lists the player took this component out of
};

namespace detail {
// Logs a callback's failure; the same failure again within kErrorRepeatSeconds of real time is
// counted instead, and the count goes with the next line logged for it.
inline constexpr double kErrorRepeatSeconds = 1.0;
void LogComponentError(const Component& component, std::string_view what, const char* message);

// Runs one engine callback of a component; an exception it raises is logged and the frame goes
// on with the next component.
template <class F>
void InvokeSafely(const Component& component, std::string_view what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogComponentError(component, what, e.what());
  } catch (...) {
    LogComponentError(component, what, "unknown error");
  }
}
}  // namespace detail

}  // namespace engine

// GetComponent needs the complete SceneObject.
#include "engine/core/SceneObject.h"
