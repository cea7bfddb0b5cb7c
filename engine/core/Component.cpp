/*
 * Links a component to its scene object and, through it, to the player that runs its passes and
 * coroutines. transform(), player() and the coroutine calls need an attached object, as they go
 * through gameObject_ unchecked.
 */
#include "engine/core/Component.h"

#include "engine/app/Log.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {

Transform& Component::transform() const { return gameObject_->transform(); }
Player& Component::player() const { return gameObject_->player(); }

void Component::JoinPass(uint8_t bit) {
  // Only the given bit is cleared: for 0x04 the mask is 0xFB. The player is called only if the
  // component had left that pass.
  skipPasses_ &= static_cast<uint8_t>(~bit);
  if ((leftPasses_ & bit) != 0 && gameObject_ != nullptr) player().RejoinPass(*this, bit);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed() && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // On an inactive object only the flag changes and no hook runs.
  if (!gameObject_ || !gameObject_->activeInHierarchy() || destroyed()) return;
  if (enabled && awoken_ && !enableNotified_) {
    // enableNotified_ keeps OnEnable and OnDisable in pairs. It is set before the hook, so an
    // OnEnable that disables the component still gets its OnDisable.
    enableNotified_ = true;
    OnEnable();
  } else if (!enabled && enableNotified_) {
    enableNotified_ = false;
    OnDisable();
  }
}

CoroutineHandle Component::StartCoroutine(Coroutine coroutine) {
  return player().StartCoroutine(this, std::move(coroutine));
}

void Component::StopCoroutine(const CoroutineHandle& handle) { player().StopCoroutine(handle); }

void Component::StopAllCoroutines() { player().StopCoroutines(this); }

}  // namespace engine

namespace engine::detail {

void LogComponentError(const Component& component, std::string_view what, const char* message) {
  // A destroyed component is logged with an empty object name instead of asking for its object.
  const std::string objectName = component.destroyed() ? std::string() : component.gameObject().name();
  Log::Error("{0}.{1} ({2}): {3}", std::string(component.typeName()), std::string(what), objectName,
             std::string(message));
}

}  // namespace engine::detail
