// An audio clip: the encoded bytes of a WAV or OGG file and what its header says (length,
// channels, sample rate). The header is read with libsndfile; playback decodes the bytes later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioClip {
 public:
  // Null (reason in `error`) when the bytes are not a sound file libsndfile reads, or describe
  // no playable sound (no channels, no sample rate).
  static std::shared_ptr<AudioClip> Decode(std::string name, std::string bytes, std::string& error);

  const std::string& name() const { return name_; }
  // Seconds.
  float length() const { return length_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  int64_t samples() const { return samples_; }
  const std::string& bytes() const { return bytes_; }
  // The decoded samples as floats, channels interleaved (decoded once, on first use; empty when
  // the bytes do not decode).
  const std::vector<float>& pcm() const;

 private:
  AudioClip() = default;
  std::string name_;
  std::string bytes_;
  float length_ = 0;
  int channels_ = 0;
  int frequency_ = 0;
  int64_t samples_ = 0;
  mutable std::vector<float> pcm_;
  mutable bool decoded_ = false;
};

}  // namespace engine
