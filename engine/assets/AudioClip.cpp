/*
 * Turns an encoded sound held in memory into a clip, and later into float samples. Both steps open
 * the bytes through libsndfile with the callbacks below, which share one MemoryFile cursor for
 * each open. Decode reads just the header and keeps the encoded bytes, so pcm() can open them
 * again when samples are first needed.
 */
#include "engine/assets/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// libsndfile reads the header through these callbacks from the bytes in memory.
struct MemoryFile {
  const std::string* bytes;
  sf_count_t position = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(f->bytes->size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return -1;
  const sf_count_t target = base + offset;
  if (target < 0) return -1;
  // A target past the end is clamped: in 100 bytes, a seek to 120 lands on 100 and the next Read
  // returns 0.
  f->position = std::min(target, size);
  return f->position;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(f->bytes->size());
  if (count <= 0 || f->position >= size) return 0;
  const sf_count_t n = std::min(count, size - f->position);
  std::memcpy(ptr, f->bytes->data() + f->position, static_cast<size_t>(n));
  f->position += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::string bytes, std::string& error) {
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  MemoryFile file{&bytes};
  SF_INFO info;
  // libsndfile expects a zeroed format field when it opens for reading.
  std::memset(&info, 0, sizeof info);
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  sf_close(sf);
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    error = "the sound has no channels or no sample rate";
    return nullptr;
  }
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name_ = std::move(name);
  clip->channels_ = info.channels;
  clip->frequency_ = info.samplerate;
  clip->samples_ = info.frames;
  // The division runs in double before narrowing: 66150 frames at 44100 Hz give 1.5 seconds.
  clip->length_ = static_cast<float>(static_cast<double>(info.frames) / info.samplerate);
  clip->bytes_ = std::move(bytes);
  return clip;
}

const std::vector<float>& AudioClip::pcm() const {
  if (decoded_) return pcm_;
  // Set before the attempt, so bytes that fail to open are not tried again on each call.
  decoded_ = true;
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  MemoryFile file{&bytes_};
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) return pcm_;
  pcm_.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(sf, pcm_.data(), info.frames);
  sf_close(sf);
  // The read counts frames, not floats. If a stereo header promises 1000 frames and 900 arrive,
  // the buffer shrinks from 2000 to 1800 floats.
  pcm_.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * static_cast<size_t>(info.channels));
  return pcm_;
}

}  // namespace engine
