// Scenes from open bundles, loaded over frames: progress per frame, components waking together
// when the scene is placed, replacing versus adding, objects that persist.
#include <gtest/gtest.h>

#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/SceneLoader.h"
#include "tests/engine/assets/TestBundles.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace {

using engine::AssetKind;
using engine::LoadSceneMode;
using engine::LogLevel;
using engine::SceneLoader;
namespace tb = tests::bundles;

// Counts Awake calls in a static, because the loader creates the instances and the test holds no
// pointer to them. The count outlives a test, so it has to be reset before it is read.
struct Waker : engine::Component {
  QM_COMPONENT(SceneLoaderTestWaker)
 public:
  static inline int awoken = 0;
  void Awake() override { ++awoken; }
};

// The function-local static runs the registration once per process, however often this is called.
// It has to come before a load that expects SceneLoaderTestWaker to become a component.
void RegisterWaker() {
  static bool done = [] {
    engine::TypeRegistry::Global().Register<Waker>();
    return true;
  }();
  (void)done;
}

// Three roots, so three building frames. Handle is a child and adds no frame of its own; Desk and
// Board carry one waker each, which gives the expected count of 2.
constexpr const char* kClassroom = R"({ "name": "Classroom", "objects": [
  { "name": "Desk", "components": [ { "type": "SceneLoaderTestWaker" } ] },
  { "name": "Board", "components": [ { "type": "SceneLoaderTestWaker" } ] },
  { "name": "Door", "children": [ { "name": "Handle" } ] } ] })";

// Broken is valid JSON whose objects value is a number, so it packs like a good scene and fails
// later, when the loader reads it.
std::shared_ptr<engine::AssetBundle> OpenSceneBundle(tests::TestPlayer& tp) {
  const auto file = tp.root() / "scenes.ab";
  tests::WriteFile(file, tb::MakeBundle("scenes/classroom.ab", {{"Classroom", AssetKind::Scene, kClassroom},
                                                                {"Broken", AssetKind::Scene, R"({"objects": 1})"}}));
  return engine::AssetBundle::LoadFromFile(file.string());
}

TEST(SceneLoaderTest, BuildsOneRootPerFrameAndPlacesThemTogether) {
  tests::TestPlayer tp;
  RegisterWaker();
  Waker::awoken = 0;
  auto bundle = OpenSceneBundle(tp);
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->isStreamedSceneAssetBundle());
  auto op = SceneLoader::LoadSceneAsync("Classroom", LoadSceneMode::Single);
  ASSERT_TRUE(op);
  // Frame 1 reads the document, frames 2-4 build the three roots, frame 5 places them.
  const std::vector<float> expected = {0.0f, 0.3f, 0.6f, 0.9f};
  // Progress is 0.9 times the share of roots built: 0/3, 1/3, 2/3 and 3/3 give 0, 0.3, 0.6 and
  // 0.9. The last tenth belongs to placing, and no waker may run before that.
  for (float p : expected) {
    tp.Step();
    EXPECT_FALSE(op->isDone());
    EXPECT_NEAR(op->progress(), p, 1e-6);
    EXPECT_EQ(Waker::awoken, 0);
  }
  tp.Step();
  ASSERT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  ASSERT_NE(op->scene(), nullptr);
  EXPECT_EQ(op->scene()->name(), "Classroom");
  EXPECT_EQ(&tp.player().activeScene(), op->scene());
  ASSERT_EQ(op->scene()->rootObjects().size(), 3u);
  EXPECT_NE(op->scene()->FindRoot("Door")->Find("Handle"), nullptr);
  EXPECT_EQ(Waker::awoken, 2);
}

TEST(SceneLoaderTest, ReplacingKeepsPersistentObjectsAndAddingKeepsTheOpenScenes) {
  for (LoadSceneMode mode : {LoadSceneMode::Single, LoadSceneMode::Additive}) {
    tests::TestPlayer tp;
    auto bundle = OpenSceneBundle(tp);
    auto stays = engine::SceneObject::Create("Keeper");
    tp.player().DontDestroyOnLoad(*stays);
    // The shared pointer from Create is a temporary, so the scene keeps Local alive, and the Ref
    // turns false once the object is destroyed.
    engine::Ref<engine::SceneObject> local(engine::SceneObject::Create("Local").get());
    auto op = SceneLoader::LoadSceneAsync("Classroom", mode);
    for (int i = 0; i < 5; ++i) tp.Step();
    ASSERT_TRUE(op->isDone());
    EXPECT_FALSE(stays->destroyed());
    EXPECT_EQ(static_cast<bool>(local), mode == LoadSceneMode::Additive);
  }
}

TEST(SceneLoaderTest, ScenesOutsideOpenBundlesAndBrokenScenesLoadNothing) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  EXPECT_FALSE(SceneLoader::LoadSceneAsync("Classroom", LoadSceneMode::Single));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Scene Classroom cannot be loaded: no open bundle holds it."));

  auto bundle = OpenSceneBundle(tp);
  // The open bundle holds this name, so an operation comes back; the first frame then reads the
  // document and finishes the operation without a scene.
  auto broken = SceneLoader::LoadSceneAsync("Broken", LoadSceneMode::Single);
  ASSERT_TRUE(broken);
  tp.Step();
  EXPECT_TRUE(broken->isDone());
  EXPECT_EQ(broken->scene(), nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Scene Broken is not a scene file."));

  // A bundle closed after the request: the load finds nothing to read.
  auto orphan = SceneLoader::LoadSceneAsync("Classroom", LoadSceneMode::Additive);
  bundle->Unload(false);
  tp.Step();
  EXPECT_TRUE(orphan->isDone());
  EXPECT_EQ(orphan->scene(), nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Scene Classroom cannot be loaded: the bundle is closed"));
}

}  // namespace
