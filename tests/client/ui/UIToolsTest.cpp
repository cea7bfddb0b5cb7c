// Scene-object tools: hierarchy search and paths, children, destruction within the frame,
// layers, the delayed callback on game time, and the code-generation helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "support/TestPlayer.h"
#include "ui/UICGTools.h"
#include "ui/UITools.h"

namespace {

using engine::SceneObject;

// Root -> A -> (B -> Target), Target(second, below Root directly)
struct Tree {
  // Members are initialised in declaration order and each AddChild uses an earlier one, so root
  // has to stay first, a before b and b before deep. Adding shallow after a makes it the later of
  // the two objects named Target.
  std::shared_ptr<SceneObject> root = SceneObject::Create("Root");
  SceneObject* a = UITools::AddChild(root.get());
  SceneObject* b = UITools::AddChild(a);
  SceneObject* deep = UITools::AddChild(b);
  SceneObject* shallow = UITools::AddChild(root.get());
  Tree() {
    a->setName("A");
    b->setName("B");
    deep->setName("Target");
    shallow->setName("Target");
  }
};

class UIToolsTest : public ::testing::Test {
 protected:
  // Built anew for each test. Tests that depend on frames or game time advance them by hand
  // through it, so nothing moves on until a Step or StepFrames call.
  tests::TestPlayer tp;
};

TEST_F(UIToolsTest, FindSearchesDepthFirstInPreOrderFromTheParentItself) {
  Tree t;
  // Two objects match: deep lies three levels down in the first subtree, shallow one level down
  // but later. A breadth-first search would return shallow, so this result pins the order.
  EXPECT_EQ(UITools::Find(&t.root->transform(), "Target"), &t.deep->transform()) << "the first subtree first";
  EXPECT_EQ(UITools::Find(&t.a->transform(), "A"), &t.a->transform()) << "the parent itself matches";
  EXPECT_EQ(UITools::Find(&t.root->transform(), "Nowhere"), nullptr);
  EXPECT_EQ(UITools::Find(nullptr, "Target"), nullptr);
}

TEST_F(UIToolsTest, GetPathJoinsTheNamesFromTheRoot) {
  // The capture has to exist before the null call below, whose error message it is expected to
  // hold.
  engine::LogCapture log;
  Tree t;
  EXPECT_EQ(UITools::GetPath(t.b), "Root/A/B");
  EXPECT_EQ(UITools::GetPath(t.root.get()), "Root");
  EXPECT_EQ(UITools::GetPath(nullptr), "");
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "go is null."));
}

TEST_F(UIToolsTest, AddChildPlacesAtTheParentsOriginOnItsLayer) {
  auto parent = SceneObject::Create("Parent");
  parent->setLayer(5);
  parent->transform().localPosition = {10, 20, 30};
  SceneObject* child = UITools::AddChild(parent.get());
  EXPECT_EQ(child->parent(), parent.get());
  EXPECT_EQ(child->layer(), 5);
  // The local position is zero, so the world position on the next line can only come from the
  // parent, which has no parent of its own and sits at (10, 20, 30).
  EXPECT_EQ(child->transform().localPosition, glm::vec3(0.0f));
  EXPECT_EQ(child->transform().position(), glm::vec3(10, 20, 30));
  EXPECT_EQ(UITools::AddChild(nullptr)->parent(), nullptr);
}

TEST_F(UIToolsTest, AddChildFromATemplateGivesOnlyTheRootTheParentsLayer) {
  auto tpl = engine::ObjectTemplate::Parse("Panel", R"({"name": "Panel", "layer": 3, "position": [1, 2, 3],
                                                        "children": [{"name": "Inner", "layer": 4}]})");
  ASSERT_TRUE(tpl);
  auto parent = SceneObject::Create("Parent");
  parent->setLayer(5);
  struct Case {
    bool sameLayer;
    int rootLayer;
  };
  // The template's root asks for layer 3 and the parent is on 5: false keeps 3, true takes 5. In
  // both cases the template's own position (1, 2, 3) is dropped for a local zero.
  for (const Case c : {Case{false, 3}, Case{true, 5}}) {
    SceneObject* go = UITools::AddChild(parent.get(), tpl.get(), c.sameLayer);
    ASSERT_TRUE(go);
    EXPECT_EQ(go->parent(), parent.get());
    EXPECT_EQ(go->layer(), c.rootLayer) << "sameLayer " << c.sameLayer;
    EXPECT_EQ(go->Find("Inner")->layer(), 4) << "descendants keep theirs";
    EXPECT_EQ(go->transform().localPosition, glm::vec3(0.0f));
  }
  EXPECT_EQ(UITools::AddChild(parent.get(), nullptr, true), nullptr);
}

TEST_F(UIToolsTest, DestroyedObjectsLeaveTheirParentWithinTheFrame) {
  auto parent = SceneObject::Create("Parent");
  // Ref turns false once its object is destroyed, which a raw pointer could not show. That lets
  // the test tell leaving the parent, which happens at once, from the destruction that a later
  // Step completes.
  std::vector<engine::Ref<SceneObject>> kids;
  for (int i = 0; i < 3; ++i) kids.emplace_back(UITools::AddChild(parent.get()));
  UITools::DestroyChildren(&parent->transform());
  EXPECT_EQ(parent->children().size(), 0u) << "no child left in the same frame";
  EXPECT_TRUE(kids[0]) << "destroyed at the end of the frame";
  tp.Step();
  for (const auto& k : kids) EXPECT_FALSE(k);

  SceneObject* one = UITools::AddChild(parent.get());
  one->setName("One");
  UITools::Destroy(&one->transform());  // a transform stands for its object
  // Looked up by name without stepping a frame, so this proves that the single Destroy also
  // detaches at once.
  EXPECT_EQ(parent->Find("One"), nullptr);
  UITools::Destroy(nullptr);
}

TEST_F(UIToolsTest, IsChildAndSetLayer) {
  Tree t;
  struct Case {
    const engine::Transform* parent;
    const engine::Transform* child;
    bool expected;
  };
  // An object counts as its own child, and the relation runs only downwards: root is not a child
  // of deep. A null on either side gives false.
  for (const Case& c : {Case{&t.root->transform(), &t.deep->transform(), true},
                        Case{&t.b->transform(), &t.b->transform(), true},
                        Case{&t.b->transform(), &t.shallow->transform(), false},
                        Case{&t.deep->transform(), &t.root->transform(), false},
                        Case{nullptr, &t.b->transform(), false}, Case{&t.b->transform(), nullptr, false}})
    EXPECT_EQ(UITools::IsChild(c.parent, c.child), c.expected)
        << (c.parent ? c.parent->gameObject().name() : "null") << " / " << (c.child ? c.child->gameObject().name() : "null");
  // The layer reaches deep, two levels below a, while the parent and the sibling branch stay on
  // layer 0.
  UITools::SetLayer(t.a, 7);
  EXPECT_EQ(t.a->layer(), 7);
  EXPECT_EQ(t.deep->layer(), 7);
  EXPECT_EQ(t.root->layer(), 0);
  EXPECT_EQ(t.shallow->layer(), 0);
}

TEST_F(UIToolsTest, AddMissingComponentAddsOnlyOnce) {
  auto go = SceneObject::Create("Go");
  // The object already has a Transform, so the call must hand back that same instance. An unknown
  // type name gives null.
  engine::Component* first = UITools::AddMissingComponent(*go, "Transform");
  EXPECT_EQ(first, &go->transform());
  EXPECT_EQ(UITools::AddMissingComponent(*go, "NoSuchType"), nullptr);
}

TEST_F(UIToolsTest, DelayCallbackWaitsForScaledGameTime) {
  auto go = SceneObject::Create("Owner");
  engine::Component* owner = &go->transform();
  int calls = 0;
  // At half speed a 0.1 s frame adds 0.05 s of game time. Nine frames give 8 x 0.05 = 0.4 s, short
  // of the 0.5 s delay, whereas unscaled time would already be at 0.8 s and have fired.
  tp.player().time().setTimeScale(0.5);
  owner->StartCoroutine(UITools::DelayCallback(0.5f, [&] { ++calls; }));
  tp.StepFrames(9, 0.1);  // 0.4 s of game time (the first frame has no delta)
  EXPECT_EQ(calls, 0);
  tp.StepFrames(3, 0.1);  // 0.55 s
  EXPECT_EQ(calls, 1);
  tp.StepFrames(10, 0.1);
  EXPECT_EQ(calls, 1) << "once";
}

TEST_F(UIToolsTest, PlayEffectChecksItsArguments) {
  engine::LogCapture log;
  auto go = SceneObject::Create("Go");
  UITools::PlayEffect(nullptr, EffectPlayPosition::Front, "spark");
  UITools::PlayEffect(go.get(), EffectPlayPosition::Back, "");
  UITools::PlayEffect(go.get(), EffectPlayPosition::Middle, "spark");
  // The whole list is compared, so the order counts and the third call, with a valid object and
  // name, must log no error.
  EXPECT_EQ(log.texts(engine::LogLevel::Error), (std::vector<std::string>{"go is null.", "effectName is empty."}));
}

TEST(UICGToolsTest, NewLinesAndSpaces) {
  struct Case {
    int lines, spaces;
    std::string expected;
  };
  // Newlines come before spaces, and zero or negative counts write nothing. The leading x shows
  // that existing text is kept.
  for (const Case& c : {Case{2, 3, "\n\n   "}, Case{0, 2, "  "}, Case{1, 0, "\n"}, Case{-1, -4, ""}}) {
    TextWriter w;
    w.Write("x");
    UICGTools::AppendNewLine(w, c.lines, c.spaces);
    EXPECT_EQ(w.ToString(), "x" + c.expected) << c.lines << "," << c.spaces;
  }
  TextWriter w;
  UICGTools::AppendSpace(w, 4);
  UICGTools::AppendSpace(w, 0);
  EXPECT_EQ(w.ToString(), "    ");
}

TEST_F(UIToolsTest, FindChildTakesNamesAndPathsBelowTheParent) {
  Tree t;
  EXPECT_EQ(UICGTools::FindChild(&t.root->transform(), "A/B/Target"), &t.deep->transform());
  // UITools::Find returns deep for the same name and parent. Here a plain name matches direct
  // children only, so B, a grandchild of root, is not found without its path.
  EXPECT_EQ(UICGTools::FindChild(&t.root->transform(), "Target"), &t.shallow->transform()) << "direct children only";
  EXPECT_EQ(UICGTools::FindChild(&t.root->transform(), "B"), nullptr);
  EXPECT_EQ(UICGTools::FindChild(nullptr, "A"), nullptr);
}

}  // namespace
