/*
 * Holds the playback state of a source: Play rewinds it and hands it to the mixer, while Pause and
 * Stop only change flags and position here.
 */
#include "engine/media/AudioSource.h"

#include "engine/assets/AudioClip.h"
#include "engine/core/Player.h"
#include "engine/media/AudioMixer.h"

namespace engine {

void AudioSource::Play() {
  if (!clip) return;
  playing_ = true;
  paused_ = false;
  position_ = 0.0;
  AudioMixer::Of(player()).Add(*this);
}

void AudioSource::Pause() {
  if (playing_) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  position_ = 0.0;
}

// Position 22050 in a 44100 Hz clip gives 0.5 seconds.
float AudioSource::time() const {
  if (!clip || clip->frequency() <= 0) return 0.0f;
  return static_cast<float>(position_ / clip->frequency());
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine
