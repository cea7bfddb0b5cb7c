// Animation clips played by name on a manual clock: key frames on scale, alpha and a child's
// position, scaled game time, the end of a clip, the default clip, culling and looping.
#include <gtest/gtest.h>

#include "engine/assets/AnimationClip.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/world/Renderer.h"
#include "support/TestPlayer.h"

namespace {

using namespace engine;

// Plays animation clips on a TestPlayer whose time advances when a test steps it, so each expected
// value can be worked out by hand. Clips are decoded from JSON text, given to an AnimationPlayer
// by name or as its default clip, and played. The tests then step the clock and read what the
// curves wrote to the transform, the alpha or the child. A clip that fails to decode is reported
// here with the decoder's message.
std::shared_ptr<AnimationClip> Clip(const std::string& name, const char* json) {
  std::string error;
  auto clip = AnimationClip::Decode(name, json, error);
  EXPECT_TRUE(clip) << error;
  return clip;
}

// Values run evenly between two keys: halfway, at 0.1 s, the scale is 0.9, alpha 0.5 and Body's y
// -50. The last curve names a child that MakePanel does not create, so the clip has to play on
// without it.
constexpr const char* kOpen = R"({ "length": 0.2, "curves": [
  { "path": "", "property": "localScale", "keys": [ { "time": 0, "value": [0.8, 0.8, 1] }, { "time": 0.2, "value": [1, 1, 1] } ] },
  { "path": "", "property": "alpha", "keys": [ { "time": 0, "value": 0 }, { "time": 0.2, "value": 1 } ] },
  { "path": "Body", "property": "localPosition", "keys": [ { "time": 0, "value": [0, -100] }, { "time": 0.2, "value": [0, 0] } ] },
  { "path": "Missing", "property": "localScale", "keys": [ { "time": 0, "value": [2, 2, 2] } ] } ] })";

// root shares ownership of the panel. body and anim are plain pointers that own nothing, so root
// has to be kept while they are used.
struct Panel {
  std::shared_ptr<SceneObject> root;
  SceneObject* body;
  AnimationPlayer* anim;
};

Panel MakePanel(bool withGroup) {
  Panel p;
  p.root = SceneObject::Create("Panel");
  if (withGroup) p.root->AddComponent<CanvasGroup>();
  auto body = SceneObject::CreateDetached("Body");
  body->SetParent(p.root.get(), false);
  // z is set to 7 so that a curve with two values can be seen to leave it alone.
  body->transform().localPosition = glm::vec3(5, 5, 7);
  p.body = body.get();
  p.anim = p.root->AddComponent<AnimationPlayer>();
  // Turned off before the first step, so that nothing plays until a test asks for it.
  p.anim->playAutomatically = false;
  return p;
}

TEST(AnimationPlayerTest, KeyFramesFollowScaledGameTimeAndStopAtTheEnd) {
  tests::TestPlayer tp;
  Panel p = MakePanel(true);
  // The clip is called "open" but is added as "PanelOpen"; the name given here is the one to play
  // it by.
  p.anim->AddClip(Clip("open", kOpen), "PanelOpen");
  ASSERT_NE(p.anim->GetState("PanelOpen"), nullptr);
  EXPECT_FLOAT_EQ(p.anim->GetState("PanelOpen")->length(), 0.2f);
  tp.Step(0.1);
  EXPECT_FALSE(p.anim->isPlaying());  // automatic play is off
  EXPECT_FLOAT_EQ(p.root->transform().localScale.x, 1.0f);

  ASSERT_TRUE(p.anim->Play("PanelOpen"));
  // Played states apply their first keys at once.
  EXPECT_FLOAT_EQ(p.root->transform().localScale.x, 0.8f);
  EXPECT_FLOAT_EQ(p.root->GetComponent<CanvasGroup>()->alpha, 0.0f);
  tp.player().time().setTimeScale(0.5);
  tp.Step(0.1);  // 0.05 s of game time
  // 0.05 s is a quarter of 0.2 s, so the scale is 0.8 + 0.25 * 0.2 = 0.85.
  EXPECT_NEAR(p.root->transform().localScale.x, 0.85f, 1e-5f);
  tp.player().time().setTimeScale(1.0);
  tp.Step(0.05);  // 0.1 s
  EXPECT_NEAR(p.root->GetComponent<CanvasGroup>()->alpha, 0.5f, 1e-5f);
  EXPECT_NEAR(p.body->transform().localPosition.y, -50.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p.body->transform().localPosition.z, 7.0f);  // keys with two values leave z alone
  EXPECT_TRUE(p.anim->IsPlaying("PanelOpen"));
  // 0.1 + 0.15 = 0.25 s, beyond the 0.2 s length. Playing ends, and the values of the last keys
  // stay in place.
  tp.Step(0.15);  // past the end
  EXPECT_FALSE(p.anim->IsPlaying("PanelOpen"));
  EXPECT_FLOAT_EQ(p.root->transform().localScale.x, 1.0f);
  EXPECT_FLOAT_EQ(p.root->GetComponent<CanvasGroup>()->alpha, 1.0f);
  EXPECT_FLOAT_EQ(p.body->transform().localPosition.y, 0.0f);
  EXPECT_FALSE(p.anim->Play("Nothing"));
}

TEST(AnimationPlayerTest, AlphaGoesToTheGraphicOrANewCanvasGroup) {
  tests::TestPlayer tp;
  Panel plain = MakePanel(false);
  plain.anim->AddClip(Clip("open", kOpen), "open");
  plain.anim->Play("open");
  // No step has run since Play, so the group must be added while the first keys are applied.
  ASSERT_NE(plain.root->GetComponent<CanvasGroup>(), nullptr);

  auto imageObject = SceneObject::Create("Icon");
  auto* image = imageObject->AddComponent<Image>();
  auto* anim = imageObject->AddComponent<AnimationPlayer>();
  // The curve gives no path and acts on the object itself. With a single key at time 0, alpha is
  // 0.25 as soon as it plays.
  anim->AddClip(Clip("fade", R"({ "curves": [ { "property": "alpha", "keys": [ { "time": 0, "value": 0.25 } ] } ] })"), "fade");
  anim->Play("fade");
  EXPECT_FLOAT_EQ(image->color.a, 0.25f);
  EXPECT_EQ(imageObject->GetComponent<CanvasGroup>(), nullptr);
}

TEST(AnimationPlayerTest, DefaultClipPlaysAtStartAndCullingAndLoopsApply) {
  tests::TestPlayer tp;
  auto go = SceneObject::Create("Spinner");
  auto* renderer = go->AddComponent<Renderer>();
  auto* anim = go->AddComponent<AnimationPlayer>();
  anim->clip = Clip("spin", R"({ "length": 1, "loop": true, "curves": [
      { "property": "localPosition", "keys": [ { "time": 0, "value": [0] }, { "time": 1, "value": [10] } ] } ] })");
  anim->cullingType = AnimationPlayer::CullingType::BasedOnRenderers;
  renderer->SetVisible(true);
  tp.Step(0.25);  // Start plays the default clip
  EXPECT_TRUE(anim->IsPlaying("spin"));
  tp.Step(0.5);
  // The step that started the clip did not advance it, so its time is 0.5 s and x is 0.5 * 10 = 5.
  EXPECT_NEAR(go->transform().localPosition.x, 5.0f, 1e-4f);
  renderer->SetVisible(false);
  tp.Step(0.25);
  EXPECT_NEAR(go->transform().localPosition.x, 5.0f, 1e-4f);  // not visible: time stands still
  renderer->SetVisible(true);
  tp.Step(0.75);  // 1.25 s into a looping clip
  // The hidden step did not count: 0.5 + 0.75 = 1.25 s, which wraps to 0.25 s in the one-second
  // loop and gives x = 2.5.
  EXPECT_NEAR(go->transform().localPosition.x, 2.5f, 1e-4f);
  EXPECT_TRUE(anim->isPlaying());
  anim->Stop();
  EXPECT_FALSE(anim->isPlaying());
}

}  // namespace
