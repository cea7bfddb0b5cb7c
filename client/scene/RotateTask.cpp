/*
 * Start prepares the runtime and the timer, then records the starting position; Update plays the
 * move from there until moving_ drops.
 */
#include "scene/RotateTask.h"

#include <tweeny/tweeny.h>

#include <algorithm>

#include "engine/bt/BehaviorTree.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "timer/Timer.h"

void RotateTask::Start() {
  // A runtime already on the object is left as it is, without this component's tree.
  if (!gameObject().GetComponent<engine::bt::BehaviorTreeComponent>()) {
    auto* runtime = gameObject().AddComponent<engine::bt::BehaviorTreeComponent>();
    if (behaviorTree) runtime->SetTree(behaviorTree);
  }
  // A count of -1 never satisfies TimerItem::IsEnded, so the interval repeats until cleared.
  if (Timer* timer = Timer::Instance())
    intervalId_ = timer->SetInterval([](const std::any&) {}, kIdleInterval, -1, {}, false);
  from_ = transform().position();
  elapsed_ = 0.0;
  moving_ = true;
}

void RotateTask::Update() {
  if (!moving_) return;
  elapsed_ += player().time().deltaTime();
  // The clamp makes a long last frame land exactly on the origin.
  const float progress = static_cast<float>(std::min(1.0, elapsed_ / kMoveSeconds));
  auto tween = tweeny::from(from_.x, from_.y, from_.z)
                   .to(0.0f, 0.0f, 0.0f)
                   .during(1000)
                   .via(tweeny::easing::sinusoidalOut);
  const auto values = tween.seek(progress, true);
  transform().setPosition({values[0], values[1], values[2]});
  if (progress >= 1.0f) moving_ = false;  // the move's completion does nothing more
}
