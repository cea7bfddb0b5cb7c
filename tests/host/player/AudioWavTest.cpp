// `quillmere --audio-wav FILE`: without any sound device, what the game plays is written to a WAV
// file that a person can listen to.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

// Each test runs the player as a separate process and judges it by its exit status, its output and
// the file it leaves. The first plays one effect and decodes the WAV file with libsndfile; the
// second expects a refusal for a path whose folder does not exist.
TEST(AudioWavTest, TheGamesSoundsAreWrittenToTheWavFile) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "click.lua", R"(
UIAudioMgr.Instance:PlayEffect('click', false)
Timer.Instance:SetTimeout(function() Main.Quit() end, 0.5)
)");
  const std::string wav = (dir.path() / "out.wav").string();
  // The script quits after 0.5 s, near frame 30 at 60 per second; the limit of 300 frames ends a
  // run whose quit never comes.
  auto r = tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / "click.lua").string() +
                             " --package " + tests::DemoPackageDir().string() + " --data " +
                             (dir.path() / "data").string() + " --fps 60 --frames 300 --audio-wav " + wav);
  ASSERT_EQ(r.status, 0) << r.output;

  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr) << "\n" << r.output;
  // A frame holds one sample per channel, so the buffer needs frames times channels floats.
  std::vector<float> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  // Half a second of game time, give or take the frames' lengths.
  EXPECT_GT(info.frames, 44100 * 4 / 10);
  EXPECT_LT(info.frames, 44100 * 8 / 10);
  // A silent file of the right length would pass the checks above, so the loudest sample counts
  // too.
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.1f) << "the click is in the file";
}

TEST(AudioWavTest, AFileThatCannotBeWrittenIsRefused) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "quit.lua", "Main.Quit()");
  auto r = tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / "quit.lua").string() +
                             " --package " + tests::DemoPackageDir().string() + " --data " +
                             (dir.path() / "data").string() + " --audio-wav " +
                             (dir.path() / "no-such-folder" / "out.wav").string());
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("--audio-wav"), std::string::npos) << r.output;
}

}  // namespace
