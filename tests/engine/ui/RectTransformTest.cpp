// Rectangle maths of UI transforms: anchors, pivot, anchored position, size delta, offsets, edge
// insets, world corners, and children following a parent that changes shape.
#include <gtest/gtest.h>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace {

using namespace engine;

// The shared pointers own the objects. The raw pointers are the objects' own transforms, so they
// are valid only while the objects live, and a test must keep the whole Tree in scope.
struct Tree {
  std::shared_ptr<SceneObject> parentObject, childObject;
  RectTransform* parent;
  RectTransform* child;
};

// A 400 x 200 parent centred on the origin with one child.
Tree MakeTree() {
  Tree t;
  // Objects created with true here have a RectTransform, which the casts below rely on.
  t.parentObject = SceneObject::CreateDetached("Parent", true);
  t.childObject = SceneObject::CreateDetached("Child", true);
  t.childObject->SetParent(t.parentObject.get(), false);
  t.parent = dynamic_cast<RectTransform*>(&t.parentObject->transform());
  t.child = dynamic_cast<RectTransform*>(&t.childObject->transform());
  // With no parent above it, the size delta is the whole size: x runs from -200 to 200 and y from
  // -100 to 100. The numbers expected in the tests start from these edges.
  t.parent->setSizeDelta({400, 200});
  return t;
}

void ExpectVec(glm::vec2 actual, glm::vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
}

TEST(RectTransformTest, RectAndLocalPositionFollowAnchorsPivotAndSize) {
  tests::TestPlayer tp;
  struct Case {
    const char* name;
    glm::vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
    // x, y, width and height measured from the child's own pivot, whereas localPosition is where
    // that pivot lies from the parent's centre.
    Rect rect;
    glm::vec2 localPosition;
  };
  // Size is the anchor span plus sizeDelta: "stretched with margins" gives 400 - 20 = 380 by 200 -
  // 40 = 160, and half of each lies before the pivot. Position starts at the pivot's share of the
  // anchor span: "bottom edge" has pivot x 1, so x is -200 + 400 = 200, and y is -100 + 10 = -90.
  const Case cases[] = {
      {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20}, {100, 50}, {-50, -25, 100, 50}, {10, 20}},
      {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}, {-190, -80, 380, 160}, {0, 0}},
      {"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {50, 30}, {0, -30, 50, 30}, {-195, 95}},
      {"right half", {0.5f, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 200, 200}, {0, -100}},
      {"bottom edge pivot bottom-right", {0, 0}, {1, 0}, {1, 0}, {0, 10}, {0, 40}, {-400, 0, 400, 40}, {200, -90}},
  };
  for (const auto& c : cases) {
    Tree t = MakeTree();
    t.child->setAnchorMin(c.anchorMin);
    t.child->setAnchorMax(c.anchorMax);
    t.child->setPivot(c.pivot);
    t.child->setSizeDelta(c.sizeDelta);
    t.child->setAnchoredPosition(c.anchored);
    EXPECT_EQ(t.child->rect(), c.rect) << c.name;
    ExpectVec(glm::vec2(t.child->localPosition), c.localPosition, c.name);
    // Reading the anchored position back must undo the conversion to a local position.
    ExpectVec(t.child->anchoredPosition(), c.anchored, c.name);
  }
}

TEST(RectTransformTest, OffsetsAreEdgesFromTheAnchors) {
  tests::TestPlayer tp;
  Tree t = MakeTree();
  t.child->setAnchorMin({0, 0});
  t.child->setAnchorMax({1, 1});
  t.child->setOffsetMin({10, 20});
  t.child->setOffsetMax({-30, -40});
  // The edges are -200 + 10 = -190 and 200 - 30 = 170 across, -100 + 20 = -80 and 100 - 40 = 60
  // up. That makes 360 x 140, with the pivot in the middle.
  EXPECT_EQ(t.child->rect(), (Rect{-180, -70, 360, 140}));
  // Setting offsetMax afterwards must leave the lower-left edges where offsetMin put them.
  ExpectVec(t.child->offsetMin(), {10, 20}, "offsetMin");
  ExpectVec(t.child->offsetMax(), {-30, -40}, "offsetMax");
  // The rectangle's lower-left corner sits 10 and 20 units inside the parent's.
  const auto corners = t.child->GetWorldCorners();
  EXPECT_NEAR(corners[0].x, -190, 1e-3f);
  EXPECT_NEAR(corners[0].y, -80, 1e-3f);
  EXPECT_NEAR(corners[2].x, 170, 1e-3f);
  EXPECT_NEAR(corners[2].y, 60, 1e-3f);
}

TEST(RectTransformTest, InsetAndSizeFromEachParentEdge) {
  tests::TestPlayer tp;
  struct Case {
    RectTransform::Edge edge;
    float inset, size;
    // World x or y range of the child on the edge's axis.
    float from, to;
  };
  // The size extends inwards from the inset edge: for Right, 200 - 10 = 190 is the outer side and
  // 190 - 50 = 140 the inner one.
  const Case cases[] = {
      {RectTransform::Edge::Left, 10, 50, -190, -140},
      {RectTransform::Edge::Right, 10, 50, 140, 190},
      {RectTransform::Edge::Top, 5, 20, 75, 95},
      {RectTransform::Edge::Bottom, 5, 20, -95, -75},
  };
  for (const auto& c : cases) {
    Tree t = MakeTree();
    // An off-centre pivot, different on each axis, shows that the edges do not depend on it.
    t.child->setPivot({0.3f, 0.8f});
    t.child->SetInsetAndSizeFromParentEdge(c.edge, c.inset, c.size);
    const auto corners = t.child->GetWorldCorners();
    // Corner 0 is the lower left and corner 2 the upper right, so one index picks the low and high
    // ends on the axis the edge belongs to.
    const int axis = (c.edge == RectTransform::Edge::Top || c.edge == RectTransform::Edge::Bottom) ? 1 : 0;
    EXPECT_NEAR(corners[0][axis], c.from, 1e-3f) << static_cast<int>(c.edge);
    EXPECT_NEAR(corners[2][axis], c.to, 1e-3f) << static_cast<int>(c.edge);
  }
}

TEST(RectTransformTest, FullScreenStretchFromEdgesFillsTheParent) {
  tests::TestPlayer tp;
  Tree t = MakeTree();
  // A position that the insets below must replace on both axes; any rest of it would show in the
  // final check.
  t.child->setAnchoredPosition({33, 44});
  for (auto e : {RectTransform::Edge::Top, RectTransform::Edge::Bottom, RectTransform::Edge::Left, RectTransform::Edge::Right})
    t.child->SetInsetAndSizeFromParentEdge(e, 0, 0);
  // Widening the anchors keeps the zero size delta and zero anchored position left by the insets,
  // so the rectangle grows from nothing to the parent's full size.
  t.child->setAnchorMin({0, 0});
  t.child->setAnchorMax({1, 1});
  EXPECT_EQ(t.child->rect(), (Rect{-200, -100, 400, 200}));
  ExpectVec(glm::vec2(t.child->localPosition), {0, 0}, "centred");
}

TEST(RectTransformTest, ChildrenKeepTheirAnchoringWhenTheParentChanges) {
  tests::TestPlayer tp;
  Tree t = MakeTree();
  auto grandObject = SceneObject::CreateDetached("Grand", true);
  grandObject->SetParent(t.childObject.get(), false);
  auto* grand = dynamic_cast<RectTransform*>(&grandObject->transform());
  // Child stretched over the parent; the grandchild pinned to the child's top-right corner.
  t.child->setAnchorMin({0, 0});
  t.child->setAnchorMax({1, 1});
  t.child->setSizeDelta({0, 0});
  grand->setAnchorMin({1, 1});
  grand->setAnchorMax({1, 1});
  grand->setSizeDelta({10, 10});
  grand->setAnchoredPosition({-5, -5});
  // The resize comes last and must pass through two levels. The child becomes 1000 x 600, its
  // corner moves to (500, 300), and the grandchild's centre lands at (495, 295), with 5 units on
  // each side.
  t.parent->setSizeDelta({1000, 600});
  const auto corners = grand->GetWorldCorners();
  EXPECT_NEAR(corners[2].x, 500, 1e-3f);
  EXPECT_NEAR(corners[2].y, 300, 1e-3f);
  EXPECT_NEAR(corners[0].x, 490, 1e-3f);
  EXPECT_NEAR(corners[0].y, 290, 1e-3f);
}

// A panel built on its own (as a template is) and then put under a screen-sized rectangle: its
// stretched background, the band pinned to its top edge and the bar pinned to its bottom edge
// take their places in the screen, not around its centre.
TEST(RectTransformTest, ARectangleMovedUnderAnotherParentKeepsItsAnchoring) {
  tests::TestPlayer tp;
  auto screenObject = SceneObject::CreateDetached("Screen", true);
  auto* screen = dynamic_cast<RectTransform*>(&screenObject->transform());
  screen->setSizeDelta({1080, 1920});
  auto panelObject = SceneObject::CreateDetached("Panel", true);
  auto* panel = dynamic_cast<RectTransform*>(&panelObject->transform());
  panel->setAnchorMin({0, 0});
  panel->setAnchorMax({1, 1});
  panel->setSizeDelta({0, 0});
  // Returns the owning pointer along with the transform, so the caller keeps the object alive
  // while it uses the raw pointer.
  auto add = [&](const char* name, glm::vec2 amin, glm::vec2 amax, glm::vec2 pivot, glm::vec2 pos, glm::vec2 size) {
    auto o = SceneObject::CreateDetached(name, true);
    o->SetParent(panelObject.get(), false);
    auto* rt = dynamic_cast<RectTransform*>(&o->transform());
    rt->setAnchorMin(amin);
    rt->setAnchorMax(amax);
    rt->setPivot(pivot);
    rt->setSizeDelta(size);
    rt->setAnchoredPosition(pos);
    return std::pair(o, rt);
  };
  auto [skyObject, sky] = add("Sky", {0, 0.5f}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  // Hangs from the top edge: 960 - 180 = 780 is its upper side, and half of 1000 puts the right
  // side at 500.
  auto [titleObject, title] = add("Title", {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -180}, {1000, 160});
  // Stretched across the width less 80, so 1000 wide; its lower side is -960 + 100 = -860.
  auto [barObject, bar] = add("Bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 100}, {-80, 30});
  // With false the panel keeps its anchoring instead of its world position, so it now fills the
  // screen.
  panelObject->SetParent(screenObject.get(), false);

  // World corners with the screen centred on the origin: y from -960 to 960.
  const auto s = sky->GetWorldCorners(), t = title->GetWorldCorners(), b = bar->GetWorldCorners();
  ExpectVec(glm::vec2(s[0]), {-540, 0}, "sky bottom-left");
  ExpectVec(glm::vec2(s[2]), {540, 960}, "sky top-right");
  ExpectVec(glm::vec2(t[2]), {500, 780}, "title top-right");
  ExpectVec(glm::vec2(b[0]), {-500, -860}, "bar bottom-left");
  ExpectVec(glm::vec2(b[2]), {500, -830}, "bar top-right");
  ExpectVec(title->anchoredPosition(), {0, -180}, "title anchored position");

  // Kept world position instead: the moved panel stays where it is, its children still follow it.
  auto otherObject = SceneObject::CreateDetached("Other", true);
  // The same size as the screen, so the stretched panel does not change size and only the shift of
  // 2000 could move the title.
  dynamic_cast<RectTransform*>(&otherObject->transform())->setSizeDelta({1080, 1920});
  otherObject->transform().localPosition = glm::vec3(2000, 0, 0);
  panelObject->SetParent(otherObject.get(), true);
  ExpectVec(glm::vec2(title->GetWorldCorners()[2]), {500, 780}, "title after a reparent keeping the world position");
}

TEST(RectTransformTest, SizeWithCurrentAnchorsAndScaledWorldCorners) {
  tests::TestPlayer tp;
  Tree t = MakeTree();
  t.child->setAnchorMin({0, 0});
  t.child->setAnchorMax({0.5f, 1});
  t.child->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 150);
  EXPECT_FLOAT_EQ(t.child->rect().width, 150);
  // The anchors span half the parent, 200 units, so a width of 150 needs a size delta of 150 - 200
  // = -50.
  EXPECT_FLOAT_EQ(t.child->sizeDelta().x, -50);
  t.parentObject->transform().localScale = glm::vec3(2, 2, 1);
  t.parentObject->transform().localPosition = glm::vec3(100, 0, 0);
  const auto corners = t.child->GetWorldCorners();
  // The parent's shift cancels out in the difference, leaving the scale: 150 x 2 = 300.
  EXPECT_NEAR(corners[3].x - corners[0].x, 300, 1e-3f);
  EXPECT_NEAR(corners[1].y - corners[0].y, 600, 1e-3f);  // (200 + 100) x 2
}

TEST(RectTransformTest, UIComponentTurnsAPlainTransformIntoARectangle) {
  tests::TestPlayer tp;
  auto object = SceneObject::Create("Plain");
  object->transform().localPosition = glm::vec3(1, 2, 3);
  ASSERT_EQ(dynamic_cast<RectTransform*>(&object->transform()), nullptr);
  ASSERT_NE(object->AddComponent("Image"), nullptr);
  // The transform has to be fetched again: a plain one cannot become a RectTransform in place, so
  // references taken before AddComponent must not be used.
  auto* rt = dynamic_cast<RectTransform*>(&object->transform());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->localPosition, glm::vec3(1, 2, 3));
  // A RectTransform counts as a Transform too, so one result means the old transform was replaced
  // and not kept beside the new one.
  EXPECT_EQ(object->GetComponents<Transform>().size(), 1u);
  tp.Step();
}

}  // namespace
