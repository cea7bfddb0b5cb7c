// Plays animation clips by name on a scene object: each clip has a state (time, speed, length);
// a playing state advances with the frame's scaled game time and applies its curves to the
// animated object and to its descendants by path. Properties a clip may animate:
// "localPosition", "localScale", "localEulerAngles", "anchoredPosition", "sizeDelta", "alpha" (the
// object's canvas group, else its graphic's colour alpha, else a canvas group added for it) and
// "color". A clip played to its end stays on its last values (a looping one starts over).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class AnimationClip;

enum class WrapMode { Default = 0, Once = 1, Loop = 2, ClampForever = 8 };

class AnimationState {
 public:
  AnimationState(std::string name, std::shared_ptr<AnimationClip> clip);
  const std::string& name() const { return name_; }
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  float length() const;
  float time = 0.0f;
  float speed = 1.0f;
  float weight = 1.0f;
  bool enabled = false;  // playing
  WrapMode wrapMode = WrapMode::Default;
  float normalizedTime() const;
  void setNormalizedTime(float t) { time = t * length(); }
  bool loops() const;

 private:
  std::string name_;
  std::shared_ptr<AnimationClip> clip_;
};

class AnimationPlayer : public Component {
  QM_COMPONENT(AnimationPlayer)

 public:
  enum class CullingType { AlwaysAnimate = 0, BasedOnRenderers = 1 };

  bool playAutomatically = true;
  // BasedOnRenderers: while the object has a renderer that is not visible, time does not advance.
  CullingType cullingType = CullingType::AlwaysAnimate;
  WrapMode wrapMode = WrapMode::Default;

  // The default clip (played by Play() and, with playAutomatically, at start).
  std::shared_ptr<AnimationClip> clip;

  // Template fields and script fields, listed once for both (templates may name the culling type).
  static constexpr std::array<std::string_view, 2> kCullingTypeNames{"AlwaysAnimate", "BasedOnRenderers"};
  template <class V>
  static void Fields(V&& v) {
    v("playAutomatically", &AnimationPlayer::playAutomatically);
    v("cullingType", &AnimationPlayer::cullingType, kCullingTypeNames);
  }

  // Adds (or replaces) the state `name` for a clip.
  void AddClip(std::shared_ptr<AnimationClip> clip, const std::string& name);
  void RemoveClip(const std::string& name);
  int GetClipCount() const { return static_cast<int>(states_.size()); }
  // The state of that name, or null.
  std::shared_ptr<AnimationState> GetState(const std::string& name) const;
  const std::vector<std::shared_ptr<AnimationState>>& states() const { return states_; }

  // Plays the default clip (its state, added under the clip's name when missing); false without one.
  bool Play();
  // Plays a state from its start, stopping the others; false when there is no such state.
  bool Play(const std::string& name);
  void Stop();
  void Stop(const std::string& name);
  bool IsPlaying(const std::string& name) const;
  bool isPlaying() const;
  // Applies every playing state at its current time.
  void Sample();

 protected:
  void Start() override;
  void Update() override;

 private:
  void Apply(const AnimationState& state, float time);
  std::vector<std::shared_ptr<AnimationState>> states_;
};

}  // namespace engine
