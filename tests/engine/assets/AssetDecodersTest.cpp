// The asset kinds read from bundle bytes: audio headers (real WAV and OGG files), animation
// clips, PNG sizes and the manifest's dependency lists.
#include <gtest/gtest.h>

#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "tests/engine/assets/TestBundles.h"
#include "engine/assets/Texture.h"

namespace {

namespace tb = tests::bundles;

TEST(AudioClipTest, LengthChannelsAndRateComeFromTheHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    float length;
    int channels;
    int rate;
  };
  // Length is frames divided by rate: 4000 / 8000 and 11025 / 22050 both give 0.5 s. The stereo
  // count is per channel, so a reader that ignored the channels would report 1 s for that file.
  const std::vector<Case> cases = {
      {"WAV mono", tb::MakeWav(4000, 8000), 0.5f, 1, 8000},
      {"WAV stereo", tb::MakeWav(11025, 22050, 2), 0.5f, 2, 22050},
      {"OGG", tb::MakeOgg(16000, 16000), 1.0f, 1, 16000},
  };
  for (const auto& c : cases) {
    std::string error;
    auto clip = engine::AudioClip::Decode("click", c.bytes, error);
    ASSERT_TRUE(clip) << c.what << ": " << error;
    EXPECT_NEAR(clip->length(), c.length, 1e-3) << c.what;
    EXPECT_EQ(clip->channels(), c.channels) << c.what;
    EXPECT_EQ(clip->frequency(), c.rate) << c.what;
    // The clip keeps the encoded bytes unchanged; decoding here reads the header data and does not
    // convert the sound.
    EXPECT_EQ(clip->bytes(), c.bytes) << c.what;
    EXPECT_EQ(clip->name(), "click");
  }
}

TEST(AudioClipTest, BytesThatAreNoSoundAreRefused) {
  const std::string wav = tb::MakeWav(800);
  // In order: nothing at all, a bare signature, a real file cut after 20 bytes, and filler without
  // any signature. Each must give an error text as well as a null clip.
  for (const std::string& bytes : {std::string(), std::string("RIFF"), wav.substr(0, 20), std::string(64, 'x')}) {
    std::string error;
    EXPECT_FALSE(engine::AudioClip::Decode("x", bytes, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(AnimationClipTest, ReadsLengthCurvesAndKeysInTimeOrder) {
  std::string error;
  // The first curve lists its keys backwards, 0.25 before 0, to show that decoding sorts them. The
  // second has no path and uses plain numbers as values.
  auto clip = engine::AnimationClip::Decode("open", R"({ "length": 0.5, "loop": true, "curves": [
      { "path": "Panel", "property": "localScale",
        "keys": [ { "time": 0.25, "value": [1, 1, 1] }, { "time": 0, "value": [0.5, 0.5, 1] } ] },
      { "property": "alpha", "keys": [ { "time": 0, "value": 0 }, { "time": 0.5, "value": 1 } ] } ] })",
                                             error);
  ASSERT_TRUE(clip) << error;
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  EXPECT_TRUE(clip->loop());
  ASSERT_EQ(clip->curves().size(), 2u);
  const auto& scale = clip->curves()[0];
  EXPECT_EQ(scale.path, "Panel");
  ASSERT_EQ(scale.keys.size(), 2u);
  EXPECT_FLOAT_EQ(scale.keys[0].time, 0.0f);
  // A missing path is read as the empty string and is not an error.
  EXPECT_EQ(clip->curves()[1].path, "");

  // 0.125 lies halfway between the keys at 0 and 0.25, so 0.5 and 1 blend to 0.75, while the third
  // component is 1 at both ends.
  EXPECT_EQ(engine::AnimationClip::Evaluate(scale, 0.125f), (std::vector<float>{0.75f, 0.75f, 1.0f}));
  // Times outside the keys are clamped: before the first key its value holds, and after the last
  // key that one does, with no extrapolation.
  EXPECT_EQ(engine::AnimationClip::Evaluate(scale, -1.0f), (std::vector<float>{0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(engine::AnimationClip::Evaluate(scale, 9.0f), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  // A plain number becomes a list of one component, so callers handle scalars and vectors alike.
  // Here 0.25 of 0.5 gives 0.5.
  EXPECT_EQ(engine::AnimationClip::Evaluate(clip->curves()[1], 0.25f), (std::vector<float>{0.5f}));
}

TEST(AnimationClipTest, WithoutALengthTheClipEndsAtItsLastKey) {
  std::string error;
  auto clip = engine::AnimationClip::Decode(
      "c", R"({ "curves": [ { "property": "x", "keys": [ { "time": 0.75, "value": 2 } ] } ] })", error);
  ASSERT_TRUE(clip) << error;
  // Without a stated length the clip would otherwise last no time at all; the last key at 0.75 s
  // sets it.
  EXPECT_FLOAT_EQ(clip->length(), 0.75f);
  EXPECT_FALSE(clip->loop());
}

TEST(AnimationClipTest, MalformedClipsAreRefused) {
  // Each text breaks one rule: wrong top-level type, negative length or time, wrong field types, a
  // missing property, or too many components. The time 1e300 is valid JSON but does not fit in a
  // float, so the range needs its own check.
  const char* cases[] = {
      "", "[]", R"({"length": -1})", R"({"length": "1"})", R"({"loop": 1})", R"({"curves": {}})",
      R"({"curves": [ { "keys": [] } ]})",
      R"({"curves": [ { "property": "x", "keys": [ { "time": -0.1, "value": 1 } ] } ]})",
      R"({"curves": [ { "property": "x", "keys": [ { "time": 0, "value": [1, 2, 3, 4, 5] } ] } ]})",
      R"({"curves": [ { "property": "x", "keys": [ { "time": 0, "value": "big" } ] } ]})",
      R"({"curves": [ { "property": "x", "keys": [ { "time": 1e300, "value": 1 } ] } ]})",
      R"({"curves": [ { "property": "x", "path": 3, "keys": [] } ]})",
  };
  for (const char* json : cases) {
    std::string error;
    EXPECT_FALSE(engine::AnimationClip::Decode("c", json, error)) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
}

TEST(TextureTest, SizeComesFromThePngHeader) {
  std::string error;
  const std::string png = tb::MakePng(3, 2);
  auto t = engine::Texture2D::Decode("icon", png, error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->width(), 3);
  EXPECT_EQ(t->height(), 2);
  EXPECT_EQ(t->bytes(), png);

  // A PNG starts with 8 signature bytes, then a 4-byte chunk length, the chunk type at offset 12,
  // the width at 16 and the height at 20. This overwrites the width with zero, which is refused
  // because no image can be that narrow.
  std::string zeroWidth = png;
  zeroWidth.replace(16, 4, std::string(4, '\0'));
  std::string notPng = png;
  // Damages the second signature byte, while the size fields stay readable.
  notPng[1] = 'X';
  std::string noHeader = png;
  // The first chunk must be the header chunk. With another type in its place, the numbers that
  // follow must not be taken for a size.
  noHeader.replace(12, 4, "IDAT");
  // The height ends at byte 24, so a prefix of 23 bytes lacks its last byte and tests the boundary
  // exactly.
  for (const std::string& bad : {png.substr(0, 23), notPng, noHeader, zeroWidth}) {
    EXPECT_FALSE(engine::Texture2D::Decode("icon", bad, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(AssetBundleManifestTest, AnswersTheListsOfEachBundle) {
  std::string error;
  // Bundle a.ab names b.ab directly and reaches c.ab through it, so its two lists differ. Bundle
  // c.ab leaves both out, which means no dependencies.
  auto m = engine::AssetBundleManifest::Decode(R"({ "bundles": [
      { "name": "a.ab", "direct": ["b.ab"], "dependencies": ["b.ab", "c.ab"] },
      { "name": "b.ab", "direct": ["c.ab"], "dependencies": ["c.ab"] },
      { "name": "c.ab" } ] })",
                                               error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->GetAllAssetBundles(), (std::vector<std::string>{"a.ab", "b.ab", "c.ab"}));
  EXPECT_EQ(m->GetAllDependencies("a.ab"), (std::vector<std::string>{"b.ab", "c.ab"}));
  EXPECT_EQ(m->GetDirectDependencies("a.ab"), (std::vector<std::string>{"b.ab"}));
  EXPECT_TRUE(m->GetAllDependencies("c.ab").empty());
  // An unknown bundle gives the same empty list as one without dependencies, so the answer cannot
  // be used to tell whether a bundle exists.
  EXPECT_TRUE(m->GetAllDependencies("unknown.ab").empty());

  // The last text lists one name twice, which is refused because a lookup by name would then have
  // two possible answers.
  for (const char* bad : {"{}", R"({"bundles": [ {} ]})", R"({"bundles": [ {"name": "a", "dependencies": [1]} ]})",
                          R"({"bundles": [ {"name": "a"}, {"name": "a"} ]})"}) {
    EXPECT_FALSE(engine::AssetBundleManifest::Decode(bad, error)) << bad;
  }
}

}  // namespace
