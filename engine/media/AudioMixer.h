// The player's audio output: once per frame (a late frame hook) it advances every playing
// AudioSource by the frame's scaled time and, when an output device is open, mixes what they
// played into stereo 32-bit float samples and queues them on SDL2's audio device. Without a
// device ("none") sources still advance, end and loop exactly the same way, silently.
//
// Devices: "none"; "default" (SDL's default output); any other text names an SDL output device.
// SDL's own drivers apply, so SDL_AUDIODRIVER=disk writes the output to the file named by
// SDL_DISKAUDIOFILE (raw 32-bit float stereo samples).
//
// Independently of the device, the mix can be recorded to a WAV file (16-bit stereo, 44.1 kHz):
// with no sound device at all a person can still hear what the game played. The recording follows
// the game clock frame by frame, so it holds exactly what was mixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AudioSource;
class Player;

class AudioMixer {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;

  AudioMixer() = default;
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  static AudioMixer& Of(Player& player);

  // Opens the output; false (with the reason in `error`, and no device) when SDL cannot open it.
  bool Open(const std::string& device, std::string& error);
  // Plays out what is queued (at most `maxSeconds` of real time), then closes the device.
  void Close(double maxSeconds = 2.0);
  bool deviceOpen() const { return device_ != 0; }
  const std::string& deviceName() const { return deviceName_; }
  // Output sample frames queued on the device and not yet played.
  uint32_t queuedFrames() const;

  // Starts writing the mix to a WAV file (replacing it); false (reason in `error`) when it cannot
  // be created. Ends a recording already running.
  bool RecordTo(const std::string& wavFile, std::string& error);
  // Finishes the WAV file (its header then names the full length). Nothing when not recording.
  void StopRecording();
  bool recording() const { return wav_ != nullptr; }
  // Sample frames written to the recording so far.
  int64_t recordedFrames() const { return recordedFrames_; }

  // Sources join when they start playing.
  void Add(AudioSource& source);

 private:
  void Attach(Player& player);
  void Step();
  void MixSource(AudioSource& source, int64_t frames, float* out);

  Player* player_ = nullptr;
  int hook_ = 0;
  uint32_t device_ = 0;
  std::string deviceName_ = "none";
  bool sdlAudio_ = false;
  double carry_ = 0.0;  // fractional output frames owed from earlier frames
  void* wav_ = nullptr;  // SNDFILE* of the recording
  int64_t recordedFrames_ = 0;
  std::vector<Ref<AudioSource>> sources_;
  std::vector<float> buffer_;
};

}  // namespace engine
