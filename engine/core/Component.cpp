/*
 * Connects a component to its scene object and player: enabling, frame passes and coroutines, plus
 * the log for callbacks that fail. The player owns the pass lists and the coroutines; the
 * component holds flags and passes itself as the owner.
 */
#include "engine/core/Component.h"

#include "engine/app/Log.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

#include <string>
#include <unordered_map>

namespace engine {

Transform& Component::transform() const { return gameObject_->transform(); }
Player& Component::player() const { return gameObject_->player(); }

void Component::JoinPass(uint8_t bit) {
  skipPasses_ &= static_cast<uint8_t>(~bit);
  // Clearing the skip bit is enough while the player still lists the component. Only when it was
  // already taken out of the pass must the player add it again.
  if ((leftPasses_ & bit) != 0 && gameObject_ != nullptr) player().RejoinPass(*this, bit);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed() && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!gameObject_ || !gameObject_->activeInHierarchy() || destroyed()) return;
  if (enabled && awoken_ && !enableNotified_) {
    // The flag changes before the callback, so an OnEnable that calls setEnabled(false) gets its
    // matching OnDisable at once.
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

namespace {

// A callback failing every frame would log every frame: the same line is logged at most once a
// second of real time, and the next one that goes out says how often it came meanwhile.
struct ErrorRepeats {
  struct Entry {
    double lastLogged = 0;
    int suppressed = 0;
  };
  // Keyed by the whole formatted line, so objects of the same name with the same failure share one
  // entry.
  std::unordered_map<std::string, Entry> lines;
};

}  // namespace

void LogComponentError(const Component& component, std::string_view what, const char* message) {
  const std::string objectName = component.destroyed() ? std::string() : component.gameObject().name();
  std::string line = Format("{0}.{1} ({2}): {3}", std::string(component.typeName()), std::string(what), objectName,
                            std::string(message));
  if (component.destroyed()) {
    Log::Error(line);
    return;
  }
  Player& player = component.player();
  auto& repeats = player.state().Get<ErrorRepeats>().lines;
  const double now = player.time().realtimeSinceStartup();
  // Messages with changing text would grow the map without end; clearing it also drops the pending
  // counts.
  if (repeats.size() > 1024) repeats.clear();
  auto [it, first] = repeats.try_emplace(line);
  ErrorRepeats::Entry& entry = it->second;
  // A new entry has lastLogged 0, so without `first` a failure 0.4 seconds after startup would be
  // swallowed. A line logged at 10.0 and failing at 10.3, 10.6 and 11.0 goes out again at 11.0,
  // repeated 2 times.
  if (!first && now - entry.lastLogged < kErrorRepeatSeconds) {
    ++entry.suppressed;
    return;
  }
  if (entry.suppressed > 0) line += Format(" (repeated {0} times since it was last logged)", entry.suppressed);
  entry.lastLogged = now;
  entry.suppressed = 0;
  Log::Error(line);
}

}  // namespace engine::detail
