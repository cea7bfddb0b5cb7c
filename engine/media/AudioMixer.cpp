/*
 * Mixes playing audio sources in software, once per frame, and sends the result to an SDL device
 * queue, a WAV recording or both. Step turns the frame's delta time into a number of output
 * frames, lets MixSource resample and add each source into a shared buffer, then clamps and
 * delivers it. With neither output open, sources still advance and end on time. Of must be used to
 * reach the mixer, as it attaches the hook that runs Step.
 */
#include "engine/media/AudioMixer.h"

#include <SDL2/SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/app/Log.h"
#include "engine/assets/AudioClip.h"
#include "engine/core/Player.h"
#include "engine/media/AudioSource.h"

namespace engine {

// The hook's callback captures this mixer, so it has to be removed before the object goes away.
// Closing with zero seconds drops queued sound instead of waiting for it.
AudioMixer::~AudioMixer() {
  Close(0.0);
  StopRecording();
  if (player_ && hook_) player_->RemoveHook(hook_);
}

AudioMixer& AudioMixer::Of(Player& player) {
  auto& mixer = player.state().Get<AudioMixer>();
  // Attaching just on first use keeps a single hook per mixer; a second one would run Step twice a
  // frame.
  if (!mixer.player_) mixer.Attach(player);
  return mixer;
}

void AudioMixer::Attach(Player& player) {
  player_ = &player;
  hook_ = player.AddHook(FramePhase::Late, [this] { Step(); });
}

bool AudioMixer::Open(const std::string& device, std::string& error) {
  Close(0.0);
  // Running without a device counts as success, and an earlier device has already been closed by
  // then.
  if (device.empty() || device == "none") return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // Remembers that the subsystem was initialised, so that Close pairs it with exactly one quit.
  sdlAudio_ = true;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = kChannels;
  want.samples = 1024;
  want.callback = nullptr;  // samples are queued from the frame loop
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(device == "default" ? nullptr : device.c_str(), 0, &want, &have, 0);
  if (device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio_ = false;
    return false;
  }
  deviceName_ = device;
  carry_ = 0.0;
  // SDL opens devices paused; queued samples are not played until this call.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioMixer::Close(double maxSeconds) {
  if (device_ != 0) {
    // Let the device play what was queued, so the last sounds are heard (and written).
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (SDL_GetQueuedAudioSize(device_) > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (sdlAudio_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio_ = false;
  }
  deviceName_ = "none";
}

bool AudioMixer::RecordTo(const std::string& wavFile, std::string& error) {
  // An earlier recording is finished first, even if opening the new file then fails.
  StopRecording();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(wavFile.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return false;
  }
  // Mixed samples are clamped to [-1, 1] already; scale them to the full 16-bit range.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  wav_ = file;
  recordedFrames_ = 0;
  return true;
}

void AudioMixer::StopRecording() {
  if (!wav_) return;
  sf_close(static_cast<SNDFILE*>(wav_));
  wav_ = nullptr;
}

uint32_t AudioMixer::queuedFrames() const {
  if (device_ == 0) return 0;
  // SDL reports bytes; one frame holds a float for each channel.
  return SDL_GetQueuedAudioSize(device_) / (sizeof(float) * kChannels);
}

void AudioMixer::Add(AudioSource& source) {
  // A source listed twice would be mixed twice and advance at double speed.
  for (const auto& s : sources_)
    if (s.get() == &source) return;
  sources_.emplace_back(&source);
}

void AudioMixer::Step() {
  sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                [](const Ref<AudioSource>& s) { return !s || !s->playing_; }),
                 sources_.end());
  const double owed = carry_ + player_->time().deltaTime() * kRate;
  const auto frames = static_cast<int64_t>(std::floor(owed));
  // Carries the fraction over to the next frame so that rounding does not build up into drift:
  // 735.5 frames owed gives 735 now and 0.5 kept.
  carry_ = owed - static_cast<double>(frames);
  if (frames <= 0) return;
  float* out = nullptr;
  if (device_ != 0 || wav_) {
    buffer_.assign(static_cast<size_t>(frames) * kChannels, 0.0f);
    out = buffer_.data();
  }
  // Iterates over a copy, so a change to sources_ during mixing cannot invalidate the loop.
  for (auto& ref : std::vector<Ref<AudioSource>>(sources_))
    if (AudioSource* s = ref.get(); s && s->isPlaying()) MixSource(*s, frames, out);
  if (out) {
    // Sources are summed, so the total can leave the range: two samples of 0.8 make 1.6, which
    // becomes 1.0.
    for (float& v : buffer_) v = std::clamp(v, -1.0f, 1.0f);
    if (device_ != 0 && SDL_QueueAudio(device_, out, static_cast<Uint32>(buffer_.size() * sizeof(float))) != 0)
      Log::Warning("AudioMixer: {0}", SDL_GetError());
    if (wav_) {
      auto* file = static_cast<SNDFILE*>(wav_);
      const sf_count_t written = sf_writef_float(file, out, frames);
      recordedFrames_ += written;
      if (written != frames) {
        // The error text is read before StopRecording closes the file it belongs to. Frames that
        // did get written are already counted.
        Log::Warning("AudioMixer: the recording stops ({0})", sf_strerror(file));
        StopRecording();
      }
    }
  }
}

// Advances the source by `frames` output frames; adds what it played to `out` when mixing.
void AudioMixer::MixSource(AudioSource& s, int64_t frames, float* out) {
  const AudioClip& clip = *s.clip;
  const double length = static_cast<double>(clip.samples());
  // Source frames per output frame: a clip at half the output rate moves 0.5 each time. position_
  // is counted in source frames, so it can be fractional.
  const double step = static_cast<double>(clip.frequency()) / kRate;
  if (length <= 0 || step <= 0) {
    s.Stop();
    return;
  }
  if (!out) {
    // Silent: only the position moves.
    s.position_ += step * static_cast<double>(frames);
    // With length 1000, moving from 990 by 30 gives 1020, which loops to 20 or stops the source.
    if (s.position_ >= length) {
      if (s.loop)
        s.position_ = std::fmod(s.position_, length);
      else
        s.Stop();
    }
    return;
  }
  const std::vector<float>& pcm = clip.pcm();
  const int ch = clip.channels();
  const auto total = static_cast<int64_t>(pcm.size() / static_cast<size_t>(ch));
  auto sample = [&](int64_t frame, int c) -> float {
    // Interpolation may read one frame past the end: a loop wraps to its start, otherwise the last
    // frame is held. With no frames at all the index becomes -1 and reads as silence.
    if (frame >= total) frame = s.loop && total > 0 ? frame % total : total - 1;
    if (frame < 0) return 0.0f;
    // Output channels beyond the clip's own repeat its last one, so a mono clip is heard on each.
    return pcm[static_cast<size_t>(frame * ch + std::min(c, ch - 1))];
  };
  for (int64_t i = 0; i < frames; ++i) {
    if (s.position_ >= length) {
      if (!s.loop) {
        s.Stop();
        return;
      }
      s.position_ -= length;
    }
    const auto f = static_cast<int64_t>(s.position_);
    const float t = static_cast<float>(s.position_ - static_cast<double>(f));
    for (int c = 0; c < kChannels; ++c) {
      float v = sample(f, c);
      // Linear interpolation between neighbours: position 10.25 takes frame 10 plus a quarter of
      // the way to frame 11.
      if (t > 0.0f) v += (sample(f + 1, c) - v) * t;
      out[i * kChannels + c] += v * s.volume;
    }
    s.position_ += step;
  }
  // Settles a source that ended exactly with this block now, rather than at the next Step.
  if (s.position_ >= length) {
    if (s.loop)
      s.position_ = std::fmod(s.position_, length);
    else
      s.Stop();
  }
}

}  // namespace engine
