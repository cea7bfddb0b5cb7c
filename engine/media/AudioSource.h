// A component that plays an audio clip: play, pause/unpause, stop, looping, volume. Its playback
// position advances with scaled game time, once per frame, through the player's audio mixer
// (AudioMixer), which also sends the sound to the output device when one is open.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Component.h"

namespace engine {

class AudioClip;

class AudioSource : public Component {
  QM_COMPONENT(AudioSource)

 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  // Starts playing the clip when the source is enabled.
  bool playOnAwake = true;
  float volume = 1.0f;
  // Template fields and script fields, listed once for both (the clip is set by code and scripts).
  template <class V>
  static void Fields(V&& v) {
    v("loop", &AudioSource::loop);
    v("playOnAwake", &AudioSource::playOnAwake);
    v("volume", &AudioSource::volume);
  }

  // From the start of the clip (a paused or playing clip starts over).
  void Play();
  // Holds the position; UnPause goes on from it.
  void Pause();
  void UnPause();
  // Stops and goes back to the start.
  void Stop();

  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return playing_ && paused_; }
  // The playback position, in seconds and in sample frames of the clip.
  float time() const;
  int64_t timeSamples() const { return static_cast<int64_t>(position_); }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class AudioMixer;
  bool playing_ = false;
  bool paused_ = false;
  double position_ = 0.0;  // in sample frames of the clip
};

}  // namespace engine
