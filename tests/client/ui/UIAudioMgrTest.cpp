// The UI's music and effects over real clips from the audio bundle, frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetsManager/AssetsMgr.h"
#include "engine/app/Log.h"
#include "engine/assets/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "tests/client/AssetsManager/AssetBundles/BundleWorld.h"
#include "ui/UIAudioMgr.h"

namespace {

using engine::AssetKind;
using engine::AudioClip;
using engine::LogLevel;
using tests::bundles::BundleWorld;
using tests::bundles::MakeOgg;
using tests::bundles::MakeWav;

// One object carries both the audio manager and the assets manager that supplies its clips from
// the bundle. Loads take a varying number of frames, so tests wait with Until for the answer and
// then use Frames to move the clock by a known amount.
class UIAudioMgrTest : public ::testing::Test {
 protected:
  UIAudioMgrTest() {
    // bgm 1 s (OGG), click 0.1 s, pop 0.3 s (WAV), and a text that is no clip.
    w.WritePackageBundle("audio/uiaudio.ab", {{"bgm", AssetKind::AudioClip, MakeOgg(8000, 8000)},
                                              {"theme", AssetKind::AudioClip, MakeWav(16000, 8000)},
                                              {"click", AssetKind::AudioClip, MakeWav(800, 8000)},
                                              {"pop", AssetKind::AudioClip, MakeWav(2400, 8000)},
                                              {"notes", AssetKind::Text, "not a sound"}});
    // Clip lengths above are samples over rate: 2400 / 8000 makes pop 0.3 s, and 16000 / 8000
    // makes theme 2 s. The bundle is written before the assets manager starts.
    main = engine::SceneObject::Create("Main");
    audio = main->AddComponent<UIAudioMgr>();
    assets = main->AddComponent<AssetsManager::AssetsMgr>();
    assets->Startup(false);
    w.tp.Step();
  }
  bool Until(const std::function<bool()>& done) { return w.StepUntil(done); }
  // At the default 0.02 s a frame, ten frames make 0.2 s; the time sums in the tests build on
  // this.
  void Frames(int n, double dt = 0.02) { w.tp.StepFrames(n, dt); }

  BundleWorld w{{{"audio/uiaudio.ab", {}}}, false};
  std::shared_ptr<engine::SceneObject> main;
  UIAudioMgr* audio = nullptr;
  AssetsManager::AssetsMgr* assets = nullptr;
};

TEST_F(UIAudioMgrTest, TheFirstManagerStaysAndHasAQuietMusicSource) {
  EXPECT_EQ(UIAudioMgr::Instance(), audio);
  ASSERT_NE(audio->bgm(), nullptr);
  EXPECT_FALSE(audio->bgm()->playOnAwake);
  EXPECT_FALSE(audio->bgm()->isPlaying());
  auto other = engine::SceneObject::Create("Other");
  // The Ref turns empty when its component is destroyed, so it can still be tested where a raw
  // pointer would dangle.
  engine::Ref<UIAudioMgr> second(other->AddComponent<UIAudioMgr>());
  EXPECT_FALSE(second) << "destroyed at once";
  // The refused manager must not leave a music source behind on its object either.
  EXPECT_EQ(other->GetComponent<engine::AudioSource>(), nullptr);
  EXPECT_EQ(UIAudioMgr::Instance(), audio);
}

TEST_F(UIAudioMgrTest, MusicPlaysOnceAndSwitchesToAnotherClipAtOnce) {
  engine::LogCapture log;
  audio->PlayBgm("bgm", true, true);
  ASSERT_TRUE(Until([&] { return audio->bgm()->isPlaying(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "播放背景音乐：True"));
  EXPECT_TRUE(audio->bgm()->loop);
  EXPECT_EQ(audio->audios().count("bgm"), 1u);
  Frames(10);  // 0.2 s in
  const float before = audio->bgm()->time();
  EXPECT_GT(before, 0.15f);
  audio->PlayBgm("bgm", true, true);  // cached: answers at once
  // No frame runs between the two readings, so a different time could only come from a restart.
  EXPECT_FLOAT_EQ(audio->bgm()->time(), before) << "the playing clip is not restarted";
  audio->PlayBgm("theme", false, false);
  // isPlaying may still be true from the old clip, so the wait looks at the clip's name instead.
  ASSERT_TRUE(Until([&] { return audio->bgm()->clip && audio->bgm()->clip->name() == "theme"; }));
  EXPECT_LT(audio->bgm()->time(), 0.05f) << "the new clip starts from its beginning";
  EXPECT_FALSE(audio->bgm()->loop);
  EXPECT_EQ(audio->audios().count("theme"), 0u) << "not asked to cache";
  // Looping music plays past its end.
  audio->PlayBgm("bgm", true, true);
  // 60 frames make 1.2 s, longer than the 1 s clip, so music that did not loop would have ended.
  Frames(60);
  EXPECT_TRUE(audio->bgm()->isPlaying());
}

TEST_F(UIAudioMgrTest, EffectsGetASourceEachAndGoAfterTheLongerClip) {
  audio->PlayEffect("click", false);
  audio->PlayEffect("pop", false);
  ASSERT_TRUE(Until([&] { return audio->effects().size() == 2; }));
  const auto sources = main->GetComponents<engine::AudioSource>();
  EXPECT_EQ(sources.size(), 3u) << "the music source and one per effect";
  EXPECT_NE(audio->effects()[0], audio->effects()[1]);
  Frames(8);  // 0.16 s: the click (0.1 s) is over and gone
  EXPECT_EQ(audio->effects().size(), 1u);
  Frames(8);  // 0.32 s
  EXPECT_TRUE(audio->effects().empty());
  // The list of effects is already empty; the extra frame gives the last destroyed source time to
  // leave the object before the components are counted.
  Frames(1);
  EXPECT_EQ(main->GetComponents<engine::AudioSource>().size(), 1u) << "only the music source is left";
}

TEST_F(UIAudioMgrTest, TheSwitchesPauseResumeAndKeepEffectsFromStarting) {
  audio->PlayBgm("bgm", false, true);
  audio->PlayEffect("pop", false);
  ASSERT_TRUE(Until([&] { return audio->effects().size() == 1 && audio->bgm()->isPlaying(); }));
  audio->TurnOnOffBgm(false);
  audio->TurnOnOffEffect(false);
  EXPECT_TRUE(audio->bgm()->isPaused());
  EXPECT_TRUE(audio->effects()[0]->isPaused());
  audio->PlayEffect("click", false);
  audio->PlayBgm("theme", false, false);
  Frames(3);
  // These two are the music source and the paused pop; click never got one.
  EXPECT_EQ(main->GetComponents<engine::AudioSource>().size(), 2u) << "no source while effects are off";
  EXPECT_EQ(audio->bgm()->clip->name(), "bgm") << "no music change while music is off";
  // With the three frames above this makes 0.36 s, past pop's 0.3 s. Removal goes by elapsed time
  // and not by playback, which is standing still here.
  Frames(15);  // 0.3 s: the paused effect is still removed on time
  EXPECT_TRUE(audio->effects().empty());
  audio->TurnOnOffBgm(true);
  EXPECT_TRUE(audio->bgm()->isPlaying());
}

TEST_F(UIAudioMgrTest, StoppingWithClearCacheLoadsTheClipAgainNextTime) {
  audio->PlayBgm("bgm", true, true);
  ASSERT_TRUE(Until([&] { return audio->bgm()->isPlaying(); }));
  audio->StopBgm(true);
  EXPECT_EQ(audio->audios().count("bgm"), 0u);
  EXPECT_EQ(audio->bgm()->clip, nullptr);
  bool answered = false;
  audio->LoadAudio("bgm", [&](const std::shared_ptr<AudioClip>& clip) { answered = clip != nullptr; });
  EXPECT_FALSE(answered) << "not cached any more: it waits for the bundle";
  ASSERT_TRUE(Until([&] { return answered; }));
  // A cached clip answers before LoadAudio returns.
  audio->PlayEffect("pop", true);
  // PlayEffect returns before an uncached clip has loaded, so the wait is for the cache entry to
  // appear.
  ASSERT_TRUE(Until([&] { return audio->audios().count("pop") == 1; }));
  bool atOnce = false;
  audio->LoadAudio("pop", [&](const std::shared_ptr<AudioClip>& clip) { atOnce = clip != nullptr; });
  EXPECT_TRUE(atOnce);
  audio->RemoveEffectClipCache("pop");
  EXPECT_EQ(audio->audios().count("pop"), 0u);
}

TEST_F(UIAudioMgrTest, FailuresAreLoggedAndLeaveNoSourceBehind) {
  engine::LogCapture log;
  audio->LoadAudio("bgm", nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "cb is null."));
  bool gotNothing = false;
  // A failed load still answers, with a null clip, so every callback has to check what it gets.
  audio->LoadAudio("", [&](const std::shared_ptr<AudioClip>& clip) { gotNothing = clip == nullptr; });
  EXPECT_TRUE(gotNothing);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "加载音频资源失败！"));
  audio->PlayEffect("", false);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "name is empty."));
  audio->PlayBgm("", false, false);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "audioSource or name is empty."));
  // Logged for an empty name as well, so this text in the log does not prove that music started.
  EXPECT_TRUE(log.Contains(LogLevel::Info, "播放背景音乐：False"));
  audio->PlayEffect("notes", false);  // a text, not a clip
  audio->PlayEffect("missing", false);
  // "notes" is in the bundle but of the wrong kind, while "missing" is not there at all. Both end
  // in the same message, hence the count of 2.
  EXPECT_TRUE(Until([&] { return log.Count(LogLevel::Error, "clip is null.Please check name.") == 2; }));
  EXPECT_EQ(main->GetComponents<engine::AudioSource>().size(), 1u);
  // No music was loaded in this test. The source itself exists, as the count above shows, but
  // without a clip StopBgm reports the same error as for a missing source.
  audio->StopBgm(false);  // no clip on the music source
  audio->RemoveEffectClipCache("");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "audioSource is null."));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Name is empty."));
}

}  // namespace
