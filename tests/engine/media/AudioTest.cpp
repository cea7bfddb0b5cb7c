// Audio sources on a manual clock, and real output through SDL's file-writing audio driver.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assets/AudioClip.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/AudioSource.h"
#include "support/TestPlayer.h"
#include "tests/engine/assets/TestBundles.h"

namespace {

using engine::AudioClip;
using engine::AudioMixer;
using engine::AudioSource;

std::shared_ptr<AudioClip> Clip(const std::string& bytes, const std::string& name = "tone") {
  std::string error;
  auto clip = AudioClip::Decode(name, bytes, error);
  if (!clip) throw std::runtime_error(error);
  return clip;
}

// The frames of a WAV file, as interleaved floats.
void ReadWav(const std::string& path, SF_INFO& info, std::vector<float>& frames) {
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  frames.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels), 0.0f);
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
}

class AudioSourceTest : public ::testing::Test {
 protected:
  // The first frame has no length; sources start in the frames after it.
  AudioSourceTest() { tp.Step(); }
  tests::TestPlayer tp;
  AudioSource* MakeSource(std::shared_ptr<AudioClip> clip) {
    auto obj = engine::SceneObject::Create("Speaker");
    auto* s = obj->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->clip = std::move(clip);
    return s;
  }
};

TEST_F(AudioSourceTest, ThePositionAdvancesWithScaledTimeAndHoldsWhilePaused) {
  // One second at 8000 Hz.
  AudioSource* s = MakeSource(Clip(tests::bundles::MakeWav(8000, 8000)));
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  tp.StepFrames(10, 0.02);  // 0.2 s
  EXPECT_NEAR(s->time(), 0.2f, 1e-3);
  tp.player().time().setTimeScale(0.5);
  tp.StepFrames(10, 0.02);  // 0.2 s of real time, 0.1 s of game time
  EXPECT_NEAR(s->time(), 0.3f, 1e-3);
  tp.player().time().setTimeScale(1.0);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  tp.StepFrames(10, 0.02);
  EXPECT_NEAR(s->time(), 0.3f, 1e-3) << "paused where it stood";
  s->UnPause();
  tp.StepFrames(5, 0.02);
  EXPECT_NEAR(s->time(), 0.4f, 1e-3);
  EXPECT_EQ(s->timeSamples(), 3200);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
}

TEST_F(AudioSourceTest, AClipEndsAfterItsLengthUnlessItLoops) {
  AudioSource* once = MakeSource(Clip(tests::bundles::MakeWav(4000, 8000)));  // 0.5 s
  AudioSource* looped = MakeSource(Clip(tests::bundles::MakeWav(4000, 8000)));
  looped->loop = true;
  once->Play();
  looped->Play();
  tp.StepFrames(24, 0.02);  // 0.48 s
  EXPECT_TRUE(once->isPlaying());
  tp.StepFrames(2, 0.02);  // 0.52 s
  EXPECT_FALSE(once->isPlaying());
  EXPECT_TRUE(looped->isPlaying());
  EXPECT_NEAR(looped->time(), 0.02f, 1e-3);
  // Play on enable.
  auto obj = engine::SceneObject::CreateDetached("Auto");
  auto* autoplay = obj->AddComponent<AudioSource>();
  autoplay->clip = Clip(tests::bundles::MakeWav(800, 8000));
  tp.player().activeScene().AddRoot(obj);
  EXPECT_TRUE(autoplay->isPlaying());
}

// SDL's "disk" driver writes what the device plays to a file: the clip's own samples, on both
// channels, must be in it.
TEST_F(AudioSourceTest, PlayingAClipWritesItsSamplesToTheOutputDevice) {
  tests::TempDir dir;
  const std::string out = (dir.path() / "out.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  auto& mixer = AudioMixer::Of(tp.player());
  std::string error;
  ASSERT_TRUE(mixer.Open("default", error)) << "SDL's disk audio driver: " << error;
  // A tenth of a second at the output rate, so the output carries the samples themselves.
  auto clip = Clip(tests::bundles::MakeWav(AudioMixer::kRate / 10, AudioMixer::kRate));
  AudioSource* s = MakeSource(clip);
  s->Play();
  tp.StepFrames(9, 1.0 / 60.0);
  mixer.Close(5.0);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::string raw = tests::ReadFile(out);
  std::vector<float> written(raw.size() / sizeof(float));
  std::memcpy(written.data(), raw.data(), written.size() * sizeof(float));
  const std::vector<float>& expected = clip->pcm();
  ASSERT_EQ(expected.size(), static_cast<size_t>(AudioMixer::kRate / 10));
  // The device writes silence before the first frame's samples arrive.
  size_t start = 0;
  while (start < written.size() && written[start] == 0.0f) ++start;
  start -= start % 2;
  // The tone's first sample is 0: find the second one.
  ASSERT_GT(written.size(), start + 2 * expected.size()) << "the output holds fewer samples than the clip";
  size_t first = start >= 2 ? start - 2 : 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(written[first + 2 * i], expected[i]) << "left, frame " << i;
    ASSERT_EQ(written[first + 2 * i + 1], expected[i]) << "right, frame " << i;
  }
  EXPECT_FALSE(s->isPlaying()) << "the clip ended after its length";
}

// Without any device the mix goes to a WAV file a person can play: the clip's samples on both
// channels at their time in the game, silence where nothing played, and the full length in the
// header once the recording ends.
TEST_F(AudioSourceTest, TheMixIsRecordedToAWavFileWithoutADevice) {
  tests::TempDir dir;
  const std::string wav = (dir.path() / "mix.wav").string();
  auto& mixer = AudioMixer::Of(tp.player());
  std::string error;
  ASSERT_TRUE(mixer.RecordTo(wav, error)) << error;
  EXPECT_FALSE(mixer.deviceOpen());
  auto clip = Clip(tests::bundles::MakeWav(AudioMixer::kRate / 20, AudioMixer::kRate));  // 50 ms
  AudioSource* s = MakeSource(clip);
  tp.StepFrames(3, 0.01);  // 30 ms of silence first
  s->Play();
  tp.StepFrames(10, 0.01);  // the clip, then 50 ms of silence
  mixer.StopRecording();
  EXPECT_FALSE(mixer.recording());

  SF_INFO info{};
  std::vector<float> written;
  ASSERT_NO_FATAL_FAILURE(ReadWav(wav, info, written));
  EXPECT_EQ(info.samplerate, AudioMixer::kRate);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
  ASSERT_EQ(info.frames, 13 * AudioMixer::kRate / 100) << "one output frame per 1/44100 s of game time";

  const std::vector<float>& expected = clip->pcm();
  const size_t start = 3 * AudioMixer::kRate / 100;
  const float lsb = 1.0f / 32767.0f;  // 16-bit samples
  for (size_t i = 0; i < start; ++i) ASSERT_EQ(written[2 * i], 0.0f) << "silence before the clip, frame " << i;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(written[2 * (start + i)], expected[i], lsb) << "left, frame " << i;
    ASSERT_NEAR(written[2 * (start + i) + 1], expected[i], lsb) << "right, frame " << i;
  }
  for (size_t i = start + expected.size(); i < written.size() / 2; ++i)
    ASSERT_EQ(written[2 * i], 0.0f) << "silence after the clip, frame " << i;
}

// A source's volume scales the samples it adds to the mix: what the mixer records is the clip's
// samples times the volume.
TEST_F(AudioSourceTest, TheVolumeScalesWhatTheMixerWrites) {
  auto clip = Clip(tests::bundles::MakeWav(AudioMixer::kRate / 50, AudioMixer::kRate));  // 20 ms
  const std::vector<float>& expected = clip->pcm();
  const float lsb = 1.0f / 32767.0f;
  for (float volume : {0.5f, 0.25f, 0.0f}) {
    SCOPED_TRACE(volume);
    tests::TempDir dir;
    const std::string wav = (dir.path() / "mix.wav").string();
    auto& mixer = AudioMixer::Of(tp.player());
    std::string error;
    ASSERT_TRUE(mixer.RecordTo(wav, error)) << error;
    AudioSource* s = MakeSource(clip);
    s->volume = volume;
    s->Play();
    tp.StepFrames(3, 0.01);
    mixer.StopRecording();
    SF_INFO info{};
    std::vector<float> written;
    ASSERT_NO_FATAL_FAILURE(ReadWav(wav, info, written));
    ASSERT_GE(written.size(), 2 * expected.size());
    float loudest = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i) {
      loudest = std::max(loudest, std::abs(written[2 * i]));
      ASSERT_NEAR(written[2 * i], expected[i] * volume, lsb) << "left, frame " << i;
      ASSERT_NEAR(written[2 * i + 1], expected[i] * volume, lsb) << "right, frame " << i;
    }
    if (volume > 0.0f) {
      EXPECT_GT(loudest, 0.1f * volume) << "the clip is audible at all";
    }
    s->gameObject().SetActive(false);
  }
}

TEST_F(AudioSourceTest, AnOutputThatCannotOpenIsRefusedAndNothingIsOpen) {
  auto& mixer = AudioMixer::Of(tp.player());
  std::string error;
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(mixer.Open("default", error));
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(mixer.deviceOpen());
  EXPECT_TRUE(mixer.Open("none", error));
  EXPECT_EQ(mixer.deviceName(), "none");
  error.clear();
  EXPECT_FALSE(mixer.RecordTo("/nonexistent-folder/mix.wav", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(mixer.recording());
}

}  // namespace
