/*
 * Records the callbacks of components as strings and compares their order with what creation,
 * activation, frames, destruction and shutdown should produce. The events go to one global list,
 * which the fixture clears before each of its tests and the tests clear between phases, so a
 * comparison covers one phase. Some callbacks come directly from the call that causes them, such
 * as Awake from AddComponent, while others wait for a frame. The remaining tests cover weak
 * handles, paths, errors in components and frame hooks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace {

std::vector<std::string> g_events;

class Recorder : public engine::Component {
  QM_COMPONENT(Recorder)
 public:
  // Set after AddComponent has returned, so Awake and OnEnable of an active object are still
  // recorded under "r".
  std::string tag = "r";
  void Awake() override { g_events.push_back(tag + ".Awake"); }
  void OnEnable() override { g_events.push_back(tag + ".OnEnable"); }
  void Start() override { g_events.push_back(tag + ".Start"); }
  void Update() override { g_events.push_back(tag + ".Update"); }
  void LateUpdate() override { g_events.push_back(tag + ".LateUpdate"); }
  void FixedUpdate() override { g_events.push_back(tag + ".FixedUpdate"); }
  void OnDisable() override { g_events.push_back(tag + ".OnDisable"); }
  void OnDestroy() override { g_events.push_back(tag + ".OnDestroy"); }
};

class Thrower : public engine::Component {
  QM_COMPONENT(Thrower)
 public:
  void Update() override { throw std::runtime_error("script failed"); }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
  tests::TestPlayer tp;
};

TEST_F(LifecycleTest, ComponentLifecycleRunsInOrder) {
  auto go = engine::SceneObject::Create("A");
  go->AddComponent<Recorder>();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  g_events.clear();
  // With a fixed step of 0.5, the frame at time 0 runs no FixedUpdate and the following step of
  // 0.5 runs exactly one. The later steps of 0.1 stay below the next multiple.
  tp.player().time().setFixedDeltaTime(0.5);
  tp.player().RunFrame();  // time 0: no fixed step yet
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Start", "r.Update", "r.LateUpdate"}));
  g_events.clear();
  tp.Step(0.5);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.LateUpdate"}));
  g_events.clear();
  tp.player().Destroy(go.get());
  EXPECT_TRUE(g_events.empty()) << "destruction waits for the end of the frame";
  // The component still gets its updates in the frame after the Destroy call; OnDisable and
  // OnDestroy follow at the end of that frame.
  tp.Step(0.1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  g_events.clear();
  tp.Step(0.1);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(LifecycleTest, InactiveObjectsWakeWhenActivated) {
  auto parent = engine::SceneObject::Create("Parent");
  parent->SetActive(false);
  auto child = engine::SceneObject::Create("Child");
  // The child itself is active, but its parent is not, and that is enough to hold back Awake when
  // the component is added.
  child->SetParent(parent.get());
  child->AddComponent<Recorder>();
  EXPECT_TRUE(g_events.empty()) << "no Awake on an inactive object";
  tp.Step();
  EXPECT_TRUE(g_events.empty());
  parent->SetActive(true);
  // The delayed Awake runs inside SetActive, without a frame, and comes before OnEnable.
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  g_events.clear();
  parent->SetActive(false);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.OnDisable"}));
  g_events.clear();
  // Disabled while the parent is inactive, when OnDisable has already been sent. Activating the
  // parent again then brings neither OnEnable nor a second Awake.
  child->GetComponent<Recorder>()->setEnabled(false);
  parent->SetActive(true);
  EXPECT_TRUE(g_events.empty()) << "a disabled component gets no OnEnable";
}

TEST_F(LifecycleTest, HandlesReadAsAbsentAfterDestruction) {
  auto go = engine::SceneObject::Create("A");
  auto* r = go->AddComponent<Recorder>();
  // Refs do not keep their target alive. After go is reset the scene's own reference is what holds
  // the object, so both handles can show the moment it is destroyed.
  engine::Ref<engine::SceneObject> objRef(go);
  engine::Ref<Recorder> compRef(r);
  go.reset();  // the scene keeps it
  ASSERT_TRUE(objRef);
  ASSERT_EQ(compRef.get(), r);
  tp.player().Destroy(objRef.get());
  EXPECT_TRUE(objRef) << "alive until the frame ends";
  tp.Step();
  EXPECT_FALSE(objRef);
  EXPECT_FALSE(compRef);
  EXPECT_TRUE(tp.player().activeScene().rootObjects().empty());
}

TEST_F(LifecycleTest, AnErrorInOneComponentDoesNotStopTheFrame) {
  engine::LogCapture cap;
  auto go = engine::SceneObject::Create("A");
  go->AddComponent<Thrower>();
  // Added after the thrower so that its Update is due later in the same frame, which shows that
  // the exception stayed within one component.
  go->AddComponent<Recorder>();
  tp.player().RunFrame();
  // The message names the type and callback, then the object in brackets, then the exception's
  // text.
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Thrower.Update (A): script failed"));
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "r.Update"), g_events.end());
}

TEST_F(LifecycleTest, PersistentObjectsSurviveSceneUnloads) {
  auto keep = engine::SceneObject::Create("Keep");
  auto drop = engine::SceneObject::Create("Drop");
  keep->AddComponent<Recorder>()->tag = "keep";
  drop->AddComponent<Recorder>()->tag = "drop";
  tp.player().DontDestroyOnLoad(*keep);
  // Drops the Awake and OnEnable events, leaving what the unload causes.
  g_events.clear();
  // Unloading destroys at once, with no frame in between. The test's own shared pointers make it
  // possible to ask both objects for destroyed() afterwards.
  tp.player().UnloadScene(tp.player().activeScene());
  EXPECT_EQ(g_events, (std::vector<std::string>{"drop.OnDisable", "drop.OnDestroy"}));
  EXPECT_FALSE(keep->destroyed());
  EXPECT_TRUE(drop->destroyed());
}

TEST_F(LifecycleTest, FindAndPathsFollowChildNames) {
  auto root = engine::SceneObject::Create("Root");
  auto a = engine::SceneObject::Create("A");
  auto b = engine::SceneObject::Create("B");
  a->SetParent(root.get());
  b->SetParent(a.get());
  EXPECT_EQ(root->Find("A/B"), b.get());
  // An empty path means the object itself, while a path with a missing step gives null.
  EXPECT_EQ(root->Find(""), root.get());
  EXPECT_EQ(root->Find("A/C"), nullptr);
  // The starting object is left out of the path; with null the path begins at the topmost parent
  // and includes it.
  EXPECT_EQ(b->PathFrom(root.get()), "A/B");
  EXPECT_EQ(b->PathFrom(nullptr), "Root/A/B");
  b->SetParent(b.get());  // refused: would make a cycle
  // Also refused: b is a descendant of root, so root would become its own ancestor. The call
  // leaves the parent as it was.
  root->SetParent(b.get());
  EXPECT_EQ(root->parent(), nullptr);
}

TEST_F(LifecycleTest, ApplicationNotificationsReachComponents) {
  struct Watcher : engine::Component {
    void OnApplicationPause(bool p) override { g_events.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { g_events.push_back(f ? "focus" : "blur"); }
    void OnApplicationQuit() override { g_events.push_back("quit"); }
    void OnDestroy() override { g_events.push_back("destroy"); }
  };
  auto go = engine::SceneObject::Create("A");
  engine::Ref<Watcher> ref(go->AddComponent<Watcher>());
  tp.player().SendApplicationPause(true);
  tp.player().SendApplicationFocus(false);
  // Shutdown sends the quit notice before it destroys objects, so a component can still react to
  // it while alive.
  tp.player().Shutdown();
  EXPECT_EQ(g_events, (std::vector<std::string>{"pause", "blur", "quit", "destroy"}));
  EXPECT_FALSE(ref) << "shutting down destroys every object";
}

}  // namespace

namespace {

TEST(FrameHookTest, AHookRemovingItselfDoesNotSkipTheNext) {
  tests::TestPlayer tp;
  std::vector<std::string> ran;
  int first = 0;
  // The id is known after AddHook returns, so the hook captures first by reference and reads it
  // when it runs. In frame 1 it removes itself and "second" must still run; frame 2 runs "second"
  // alone.
  first = tp.player().AddHook(engine::FramePhase::Early, [&] {
    ran.push_back("first");
    tp.player().RemoveHook(first);
  });
  tp.player().AddHook(engine::FramePhase::Early, [&] { ran.push_back("second"); });
  tp.Step();
  tp.Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "second"}));
}

}  // namespace

namespace {

TEST(LifecycleFreeTest, ComponentsOfAnObjectFreedWithoutDestroyReadAsDestroyed) {
  tests::TestPlayer tp;
  engine::Ref<Recorder> ref;
  {
    // The local pointer is the sole owner, so the closing brace frees the object with no Destroy
    // call and no end of frame, and the Ref must notice that too.
    auto detached = engine::SceneObject::CreateDetached("Loose");
    ref = engine::Ref<Recorder>(detached->AddComponent<Recorder>());
    EXPECT_TRUE(ref);
  }
  EXPECT_FALSE(ref);
  tp.StepFrames(2);  // the frame passes must not reach the freed owner
  tp.player().Shutdown();
}

}  // namespace
