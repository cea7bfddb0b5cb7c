/*
 * Drives a list of named animation states and writes their clips' curve values into scene objects.
 * Play enables one state at time zero, and Update then moves enabled states forward by the frame's
 * delta time and hands a wrapped or clamped time to Apply. Apply finds each curve's target by path
 * and sets the property that the curve names. Sample runs the same step without moving time, and
 * the enabled flag is what marks a state as playing.
 */
#include "engine/media/AnimationPlayer.h"

#include <cmath>

#include "engine/app/Log.h"
#include "engine/assets/AnimationClip.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/world/Renderer.h"

namespace engine {

AnimationState::AnimationState(std::string name, std::shared_ptr<AnimationClip> clip)
    : name_(std::move(name)), clip_(std::move(clip)) {}

float AnimationState::length() const { return clip_ ? clip_->length() : 0.0f; }

// Update does not wrap the time of a looping state, so this can pass 1: time 5 on a clip of length
// 2 gives 2.5. A zero length gives 0 instead of a division by zero.
float AnimationState::normalizedTime() const {
  const float len = length();
  return len > 0.0f ? time / len : 0.0f;
}

// Loop wins over the clip's own flag, which counts only under Default. Once and ClampForever do
// not loop even when the clip is marked as looping.
bool AnimationState::loops() const {
  if (wrapMode == WrapMode::Loop) return true;
  if (wrapMode == WrapMode::Default) return clip_ && clip_->loop();
  return false;
}

void AnimationPlayer::AddClip(std::shared_ptr<AnimationClip> c, const std::string& name) {
  if (!c) {
    Log::Error("AnimationPlayer {0}: no clip to add as \"{1}\"", gameObject().name(), name);
    return;
  }
  for (auto& s : states_) {
    if (s->name() == name) {
      // A replaced state is a new object, so its time, speed and enabled flag start afresh; a
      // pointer from an earlier GetState still refers to the old one.
      s = std::make_shared<AnimationState>(name, std::move(c));
      return;
    }
  }
  states_.push_back(std::make_shared<AnimationState>(name, std::move(c)));
}

void AnimationPlayer::RemoveClip(const std::string& name) {
  std::erase_if(states_, [&](const auto& s) { return s->name() == name; });
}

std::shared_ptr<AnimationState> AnimationPlayer::GetState(const std::string& name) const {
  for (const auto& s : states_)
    if (s->name() == name) return s;
  return nullptr;
}

bool AnimationPlayer::Play() {
  if (!clip) return false;
  // The clip is matched by pointer, so a state added under another name is reused rather than
  // duplicated.
  for (const auto& s : states_)
    if (s->clip() == clip) return Play(s->name());
  AddClip(clip, clip->name());
  return Play(clip->name());
}

bool AnimationPlayer::Play(const std::string& name) {
  std::shared_ptr<AnimationState> state = GetState(name);
  if (!state) {
    Log::Warning("AnimationPlayer {0}: no animation state \"{1}\"", gameObject().name(), name);
    return false;
  }
  for (auto& s : states_) s->enabled = false;
  state->enabled = true;
  state->time = 0.0f;
  // Stored in the state, so later changes to the player's mode do not reach it. If both are
  // Default, loops() falls back to the clip's flag.
  if (state->wrapMode == WrapMode::Default) state->wrapMode = wrapMode;
  // Shows the first pose at once instead of waiting for the next Update.
  Apply(*state, 0.0f);
  return true;
}

void AnimationPlayer::Stop() {
  for (auto& s : states_) {
    s->enabled = false;
    s->time = 0.0f;
  }
}

void AnimationPlayer::Stop(const std::string& name) {
  if (auto s = GetState(name)) {
    s->enabled = false;
    s->time = 0.0f;
  }
}

bool AnimationPlayer::IsPlaying(const std::string& name) const {
  const auto s = GetState(name);
  return s && s->enabled;
}

bool AnimationPlayer::isPlaying() const {
  for (const auto& s : states_)
    if (s->enabled) return true;
  return false;
}

void AnimationPlayer::Sample() {
  for (const auto& s : states_)
    if (s->enabled) Apply(*s, s->time);
}

void AnimationPlayer::Start() {
  if (playAutomatically && clip) Play();
}

void AnimationPlayer::Update() {
  if (cullingType == CullingType::BasedOnRenderers) {
    if (auto* r = GetComponent<Renderer>(); r && !r->isVisible()) return;
  }
  const float dt = static_cast<float>(player().time().deltaTime());
  for (auto& s : states_) {
    if (!s->enabled) continue;
    s->time += dt * s->speed;
    const float len = s->length();
    // Needs a positive length, since fmod by zero is not a number; a looping clip of length zero
    // ends in the branch below.
    if (s->loops() && len > 0.0f) {
      Apply(*s, std::fmod(s->time, len));
    } else if (s->time >= len && s->wrapMode != WrapMode::ClampForever) {
      // The last pose is applied at exactly the clip's length before the state is switched off:
      // with length 1.0 and time 1.05, the curves are read at 1.0.
      Apply(*s, len);
      s->enabled = false;
      s->time = 0.0f;
    } else {
      // ClampForever also lands here after its end: it stays enabled and holds the last pose, so
      // isPlaying() remains true.
      Apply(*s, std::min(s->time, len));
    }
  }
}

namespace {

// A group added here is found by the first branch on later calls, so they do not add another.
void SetAlpha(SceneObject& target, float alpha) {
  if (auto* group = target.GetComponent<CanvasGroup>()) {
    group->alpha = alpha;
    return;
  }
  if (auto* graphic = target.GetComponent<Graphic>()) {
    graphic->color.a = alpha;
    return;
  }
  target.AddComponent<CanvasGroup>()->alpha = alpha;
}

}  // namespace

void AnimationPlayer::Apply(const AnimationState& state, float time) {
  if (!state.clip()) return;
  for (const auto& curve : state.clip()->curves()) {
    SceneObject* target = gameObject().Find(curve.path);
    if (!target) continue;
    const std::vector<float> v = AnimationClip::Evaluate(curve, time);
    if (v.empty()) continue;
    // Components a curve lacks keep the target's present value: a curve giving just {5} turns
    // position (1, 2, 3) into (5, 2, 3).
    auto at = [&](size_t i, float fallback) { return i < v.size() ? v[i] : fallback; };
    Transform& t = target->transform();
    const std::string& p = curve.property;
    if (p == "localPosition") {
      t.localPosition = {at(0, t.localPosition.x), at(1, t.localPosition.y), at(2, t.localPosition.z)};
    } else if (p == "localScale") {
      t.localScale = {at(0, t.localScale.x), at(1, t.localScale.y), at(2, t.localScale.z)};
    } else if (p == "localEulerAngles") {
      // The rotation is a quaternion, so it is turned into degrees first to give missing axes a
      // fallback.
      const glm::vec3 now = glm::degrees(glm::eulerAngles(t.localRotation));
      t.localRotation = glm::quat(glm::radians(glm::vec3(at(0, now.x), at(1, now.y), at(2, now.z))));
    } else if (p == "anchoredPosition" || p == "sizeDelta") {
      RectTransform& rt = target->EnsureRectTransform();
      if (p == "anchoredPosition") {
        const glm::vec2 now = rt.anchoredPosition();
        rt.setAnchoredPosition({at(0, now.x), at(1, now.y)});
      } else {
        const glm::vec2 now = rt.sizeDelta();
        rt.setSizeDelta({at(0, now.x), at(1, now.y)});
      }
    } else if (p == "alpha") {
      SetAlpha(*target, v[0]);
    } else if (p == "color") {
      if (auto* graphic = target->GetComponent<Graphic>())
        graphic->color = {at(0, graphic->color.r), at(1, graphic->color.g), at(2, graphic->color.b), at(3, graphic->color.a)};
    }
  }
}

}  // namespace engine
