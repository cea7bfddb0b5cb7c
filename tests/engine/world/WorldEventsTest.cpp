// The world's notifications: camera rays, box ray casts and overlaps, contacts in the fixed step,
// pointer events from the main camera, renderer visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/Collision.h"
#include "engine/world/Physics.h"
#include "engine/world/PointerInput.h"
#include "engine/world/Renderer.h"
#include "engine/world/WorldEvents.h"
#include "support/TestPlayer.h"

namespace {

using namespace engine;

// Writes every notification it gets into a shared list as "<object>:<event>[:<other>]".
class Recorder : public Component,
                 public IPointerHandler,
                 public ITriggerHandler,
                 public ICollisionHandler,
                 public IVisibilityHandler {
  QM_COMPONENT(Recorder)

 public:
  // Borrowed from the test. It must be set before the first notification unless throwing is on,
  // because Note does not check it.
  std::vector<std::string>* out = nullptr;
  bool throwing = false;

  void OnMouseEnter() override { Note("Enter"); }
  void OnMouseOver() override { Note("Over"); }
  void OnMouseExit() override { Note("Exit"); }
  void OnMouseDown() override { Note("Down"); }
  void OnMouseDrag() override { Note("Drag"); }
  void OnMouseUp() override { Note("Up"); }
  void OnMouseUpAsButton() override { Note("UpAsButton"); }
  void OnTriggerEnter(Collider& o) override { Note("TriggerEnter:" + o.gameObject().name()); }
  void OnTriggerStay(Collider& o) override { Note("TriggerStay:" + o.gameObject().name()); }
  void OnTriggerExit(Collider& o) override { Note("TriggerExit:" + o.gameObject().name()); }
  void OnTriggerEnter2D(Collider2D& o) override { Note("TriggerEnter2D:" + o.gameObject().name()); }
  void OnTriggerStay2D(Collider2D& o) override { Note("TriggerStay2D:" + o.gameObject().name()); }
  void OnTriggerExit2D(Collider2D& o) override { Note("TriggerExit2D:" + o.gameObject().name()); }
  void OnCollisionEnter(const Collision& c) override { Note("CollisionEnter:" + c.gameObject->name()); }
  void OnCollisionStay(const Collision& c) override { Note("CollisionStay:" + c.gameObject->name()); }
  void OnCollisionExit(const Collision& c) override { Note("CollisionExit:" + c.gameObject->name()); }
  // Notes the other object and then the object of otherCollider, which is the receiver's own: A
  // hears "B/A" when it meets B.
  void OnCollisionEnter2D(const Collision2D& c) override {
    Note("CollisionEnter2D:" + c.gameObject->name() + "/" + c.otherCollider->gameObject().name());
  }
  void OnCollisionStay2D(const Collision2D& c) override { Note("CollisionStay2D:" + c.gameObject->name()); }
  void OnCollisionExit2D(const Collision2D& c) override { Note("CollisionExit2D:" + c.gameObject->name()); }
  void OnBecameVisible() override { Note("Visible"); }
  void OnBecameInvisible() override { Note("Invisible"); }

 private:
  // Throws before touching out, so a throwing recorder needs no list.
  void Note(const std::string& what) {
    if (throwing) throw std::runtime_error("handler failed");
    out->push_back(gameObject().name() + ":" + what);
  }
};

class WorldEventsTest : public ::testing::Test {
 protected:
  // Works for 3D and 2D colliders alike, as it asks of C just an isTrigger member. Every object
  // placed this way reports into the one shared list, so the order of events across objects can be
  // checked.
  template <class C>
  C* Place(const std::string& name, glm::vec3 position, bool trigger = false) {
    auto obj = SceneObject::Create(name);
    obj->transform().localPosition = position;
    C* c = obj->AddComponent<C>();
    c->isTrigger = trigger;
    obj->AddComponent<Recorder>()->out = &events;
    return c;
  }
  // From z = -10 the camera looks along +z, so the ray through the screen centre (640, 360) passes
  // through the world origin, where the pointer tests put their collider.
  Camera* MainCamera() {
    auto obj = SceneObject::Create("Camera");
    obj->setTag("MainCamera");
    obj->transform().localPosition = {0, 0, -10};
    return obj->AddComponent<Camera>();
  }
  // The same, in sorted order (for passes whose pair order is not part of the rule).
  std::string SortedEvents() {
    std::sort(events.begin(), events.end());
    return Events();
  }
  // Joins the events with spaces and empties the list, so each check sees just what happened since
  // the one before. No events give "".
  std::string Events() {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    events.clear();
    return s;
  }

  tests::TestPlayer tp;
  std::vector<std::string> events;
};

TEST_F(WorldEventsTest, CameraRaysGoThroughTheScreenPoint) {
  Camera* cam = MainCamera();
  EXPECT_EQ(Camera::main(), cam);
  // The view is 1280 by 720 with y growing upwards: (640, 360) is its centre and y = 720 its top
  // edge.
  const Ray centre = cam->ScreenPointToRay({640, 360});
  EXPECT_NEAR(glm::distance(centre.direction, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
  EXPECT_NEAR(centre.origin.z, -10.0f + cam->nearClipPlane, 1e-5f);
  // The top edge of the view is half the vertical field of view above the axis.
  const Ray top = cam->ScreenPointToRay({640, 720});
  // The angle above the z axis; 30 degrees is half of a 60 degree field of view.
  EXPECT_NEAR(std::atan2(top.direction.y, top.direction.z), glm::radians(30.0f), 1e-5f);
  cam->orthographic = true;
  const Ray corner = cam->ScreenPointToRay({1280, 720});
  EXPECT_NEAR(glm::distance(corner.direction, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
  // Without perspective the rays stay parallel and the origin moves instead. The half height is 5,
  // so the half width is 5 * 1280 / 720, about 8.89.
  EXPECT_NEAR(corner.origin.x, 5.0f * 1280.0f / 720.0f, 1e-4f);
  EXPECT_NEAR(corner.origin.y, 5.0f, 1e-5f);
  // An untagged or disabled camera is not the main one.
  cam->setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(WorldEventsTest, BoxRayCastsFollowTheTransform) {
  auto obj = SceneObject::Create("Box");
  auto* box = obj->AddComponent<BoxCollider>();
  struct Case {
    glm::vec3 position, scale, eulerDegrees, center;
    Ray ray;
    float expected;  // < 0: a miss
  };
  // Starts 10 in front of the world origin. A unit box there has its near face at z = -0.5, which
  // gives 9.5; scaled by 4 the face is at -2, which gives 8. Turned 45 degrees, an edge faces the
  // ray at sqrt(0.5), about 0.707, which gives 9.293.
  const Ray forward{{0, 0, -10}, {0, 0, 1}};
  const std::vector<Case> cases = {
      {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, forward, 9.5f},
      {{0, 0, 0}, {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, forward, 8.0f},             // scaled
      {{0, 0, 0}, {1, 1, 1}, {0, 45, 0}, {0, 0, 0}, forward, 10.0f - std::sqrt(0.5f)},  // rotated
      {{0, 2, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, forward, -1.0f},            // beside the ray
      {{0, 2, 0}, {1, 1, 1}, {0, 0, 0}, {0, -2, 0}, forward, 9.5f},            // centre brings it back
      {{0, 0, -20}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, forward, -1.0f},          // behind the origin
      {{0, 0, 0}, {30, 30, 30}, {0, 0, 0}, {0, 0, 0}, forward, 0.0f},          // the ray starts inside
  };
  // One box is reused, so each case sets position, scale, rotation and centre anew and nothing
  // carries over from the case before.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    obj->transform().localPosition = c.position;
    obj->transform().localScale = c.scale;
    // The quaternion constructor takes Euler angles in radians.
    obj->transform().localRotation = glm::quat(glm::radians(c.eulerDegrees));
    box->center = c.center;
    auto hit = box->Raycast(c.ray, 100.0f);
    if (c.expected < 0) {
      EXPECT_FALSE(hit);
    } else {
      ASSERT_TRUE(hit);
      EXPECT_NEAR(*hit, c.expected, 1e-4f);
    }
  }
  // The last case left the scale at 30, which would put the ray's start inside the box. At scale 1
  // the face is 9.5 away and the limit of 5 falls short of it.
  obj->transform().localScale = {1, 1, 1};
  EXPECT_FALSE(box->Raycast(forward, 5.0f)) << "beyond the ray's length";
}

TEST_F(WorldEventsTest, BoxesOverlapOnlyWhenTheyShareInteriorPoints) {
  // Builds the box directly, without a scene object. The comparisons give 1 or 0, so the loop
  // turns the unit vectors x, y and z one after the other.
  auto box = [](glm::vec3 c, glm::vec3 half, float yawDegrees = 0) {
    OrientedBox b;
    b.center = c;
    b.half = half;
    const glm::quat q = glm::quat(glm::radians(glm::vec3(0, yawDegrees, 0)));
    for (int i = 0; i < 3; ++i) b.axis[i] = q * glm::vec3(i == 0, i == 1, i == 2);
    return b;
  };
  // Half extents of 0.5 make boxes 1 wide, so two unturned ones along x touch at a distance of
  // exactly 1.0, which does not count as overlap.
  const glm::vec3 h(0.5f);
  EXPECT_TRUE(Overlaps(box({0, 0, 0}, h), box({0.9f, 0, 0}, h)));
  EXPECT_FALSE(Overlaps(box({0, 0, 0}, h), box({1.0f, 0, 0}, h))) << "touching faces";
  EXPECT_FALSE(Overlaps(box({0, 0, 0}, h), box({1.1f, 0.2f, 0}, h)));
  // A box turned 45 degrees reaches sqrt(0.5) along x.
  EXPECT_TRUE(Overlaps(box({0, 0, 0}, h), box({1.15f, 0, 0}, h, 45)));
  // The limit here is 0.5 + 0.707 = 1.207, which lies between 1.15 above and 1.25.
  EXPECT_FALSE(Overlaps(box({0, 0, 0}, h), box({1.25f, 0, 0}, h, 45)));
  // Along a diagonal only the edge axes separate them.
  EXPECT_FALSE(Overlaps(box({0, 0, 0}, h, 45), box({1.3f, 0, 1.3f}, h, 45)));

  // The half extents keep their defaults, and the expectations below hold for 0.5. The second axis
  // is the first turned a quarter circle.
  auto rect = [](glm::vec2 c, float degrees) {
    OrientedRect r;
    r.center = c;
    const float a = glm::radians(degrees);
    r.axis[0] = {std::cos(a), std::sin(a)};
    r.axis[1] = {-std::sin(a), std::cos(a)};
    return r;
  };
  EXPECT_TRUE(Overlaps(rect({0, 0}, 0), rect({0.99f, 0}, 0)));
  EXPECT_FALSE(Overlaps(rect({0, 0}, 0), rect({1.0f, 0}, 0)));
  EXPECT_TRUE(Overlaps(rect({0, 0}, 0), rect({1.15f, 0}, 45)));
  // The centres are sqrt(2), about 1.414, apart along an axis the two turned squares share, where
  // each reaches 0.5.
  EXPECT_FALSE(Overlaps(rect({0, 0}, 45), rect({1.0f, 1.0f}, 45)));
  // Measured along the turned axes the point is at 0.7 * 0.707 = 0.495, just inside 0.5. In the
  // unturned square below it is at 0.7, outside.
  EXPECT_TRUE(Contains(rect({0, 0}, 45), {0.7f, 0.0f}));
  EXPECT_FALSE(Contains(rect({0, 0}, 0), {0.7f, 0.0f}));
}

TEST_F(WorldEventsTest, ContactsBeginLastAndEndInTheFixedStep) {
  auto* a = Place<BoxCollider>("A", {0, 0, 0});
  auto* b = Place<BoxCollider>("B", {5, 0, 0});
  tp.Step();
  tp.Step(0.03);
  EXPECT_EQ(Events(), "");
  // The boxes now cover x from -0.5 to 0.5 and from 0 to 1. Moving one raises nothing by itself;
  // the contact is found in a later fixed step.
  b->transform().localPosition = {0.5f, 0, 0};
  tp.Step(0.001);
  EXPECT_EQ(Events(), "") << "nothing happens before the next fixed step";
  tp.Step(0.02);
  EXPECT_EQ(Events(), "A:CollisionEnter:B B:CollisionEnter:A");
  // The steps of 0.02 are each expected to bring one round of contact events: Enter first, then
  // Stay while the overlap lasts, then a single Exit.
  tp.Step(0.02);
  EXPECT_EQ(Events(), "A:CollisionStay:B B:CollisionStay:A");
  b->transform().localPosition = {3, 0, 0};
  tp.Step(0.02);
  EXPECT_EQ(Events(), "A:CollisionExit:B B:CollisionExit:A");
  tp.Step(0.02);
  EXPECT_EQ(Events(), "");
  // The exit must also drop the pair from the contact list.
  EXPECT_EQ(Physics::Of(tp.player()).contactCount(), 0u);

  // A trigger on either side makes trigger events.
  a->isTrigger = true;
  // Only A is a trigger, yet both sides hear trigger events and no collision events.
  b->transform().localPosition = {0.5f, 0, 0};
  tp.Step(0.02);
  EXPECT_EQ(Events(), "A:TriggerEnter:B B:TriggerEnter:A");
  // A disabled side is forgotten without an exit.
  b->setEnabled(false);
  tp.Step(0.02);
  EXPECT_EQ(Events(), "");
  b->setEnabled(true);
  tp.Step(0.02);
  // The pair was forgotten while B was disabled, so an overlap that never ended in space begins
  // again with Enter, not Stay.
  EXPECT_EQ(Events(), "A:TriggerEnter:B B:TriggerEnter:A");
}

TEST_F(WorldEventsTest, ContactsOf2DCollidersAndOfOneObject) {
  auto* a = Place<BoxCollider2D>("A", {0, 0, 0});
  Place<BoxCollider2D>("B", {0.5f, 0.5f, 7});  // 2D boxes meet whatever their Z
  a->gameObject().AddComponent<BoxCollider2D>()->offset = {0.2f, 0};  // never touches its own object
  // Along x, A's colliders cover -0.5 to 0.5 and -0.3 to 0.7, and B covers 0 to 1, so both meet B.
  tp.Step();
  tp.Step(0.03);
  // Two pairs (each of A's colliders with B's), each told to both objects.
  EXPECT_EQ(SortedEvents(), "A:CollisionEnter2D:B/A A:CollisionEnter2D:B/A B:CollisionEnter2D:A/B B:CollisionEnter2D:A/B");
  // 2D and 3D colliders do not meet.
  auto c3 = SceneObject::Create("C");
  c3->AddComponent<BoxCollider>();
  // C reports into the same list, so a contact with a 2D collider would show up in the text below.
  // A and B go on with Stay alone.
  c3->AddComponent<Recorder>()->out = &events;
  tp.Step(0.02);
  EXPECT_EQ(SortedEvents(), "A:CollisionStay2D:B A:CollisionStay2D:B B:CollisionStay2D:A B:CollisionStay2D:A");
}

TEST_F(WorldEventsTest, PointerEventsFollowTheColliderUnderThePointer) {
  MainCamera();
  Place<BoxCollider>("Button", {0, 0, 0});
  auto& pointer = PointerInput::Of(tp.player());
  pointer.SetPosition({0, 0});  // bottom-left: nothing there
  // Setting the position or the button only stores input here; the events are expected from the
  // next step.
  tp.Step();
  EXPECT_EQ(Events(), "");
  pointer.SetPosition({640, 360});
  tp.Step();
  EXPECT_EQ(Events(), "Button:Enter Button:Over");
  pointer.SetPressed(true);
  tp.Step();
  // Down arrives in the step that sees the press. Drag starts one step later, and Over comes
  // before either.
  EXPECT_EQ(Events(), "Button:Over Button:Down");
  tp.Step();
  EXPECT_EQ(Events(), "Button:Over Button:Drag");
  pointer.SetPressed(false);
  tp.Step();
  // Up comes before UpAsButton, and the step of the release brings no Drag.
  EXPECT_EQ(Events(), "Button:Over Button:Up Button:UpAsButton");
  // Pressed on it, released elsewhere: no button click; dragging goes on outside.
  pointer.SetPressed(true);
  tp.Step();
  pointer.SetPosition({0, 0});
  tp.Step();
  pointer.SetPressed(false);
  tp.Step();
  // Collects three steps: Over and Down from the press, Exit and Drag after the pointer has left,
  // then Up alone. UpAsButton is absent because the release was not over the button.
  EXPECT_EQ(Events(), "Button:Over Button:Down Button:Exit Button:Drag Button:Up");
  EXPECT_EQ(pointer.hovered(), nullptr);
}

TEST_F(WorldEventsTest, TheNearestColliderTakesThePointer) {
  MainCamera();
  // Far was placed first, so the order of creation cannot explain the result. Near is a 2D
  // collider: both sorts compete by distance along one pointer ray.
  Place<BoxCollider>("Far", {0, 0, 5});
  Place<BoxCollider2D>("Near", {0, 0, -2});
  auto& pointer = PointerInput::Of(tp.player());
  pointer.SetPosition({640, 360});
  tp.Step();
  EXPECT_EQ(Events(), "Near:Enter Near:Over");
}

TEST_F(WorldEventsTest, RenderersReportVisibilityChanges) {
  auto obj = SceneObject::Create("Tree");
  obj->AddComponent<Recorder>()->out = &events;
  auto* r = obj->AddComponent<Renderer>();
  // No step is run in this test; the events are expected from within the calls themselves.
  r->SetVisible(true);
  // Repeating the current value must not notify again.
  r->SetVisible(true);
  r->SetVisible(false);
  r->SetVisible(true);
  EXPECT_EQ(Events(), "Tree:Visible Tree:Invisible Tree:Visible");
  r->setEnabled(false);
  // Disabling a visible renderer reports Invisible at once.
  EXPECT_EQ(Events(), "Tree:Invisible");
  r->SetVisible(true);
  EXPECT_FALSE(r->isVisible()) << "nothing draws a disabled renderer";
  r->setEnabled(true);
  r->SetVisible(true);
  // Switching off the whole object ends visibility as disabling the renderer does. The single
  // Visible expected below also shows that the call on the disabled renderer left no event.
  obj->SetActive(false);
  EXPECT_EQ(Events(), "Tree:Visible Tree:Invisible");
}

TEST_F(WorldEventsTest, AFailingHandlerIsLoggedAndTheOthersStillHear) {
  auto obj = SceneObject::Create("Tree");
  // Added before the working recorder, and without a list, which a throwing one does not need.
  obj->AddComponent<Recorder>()->throwing = true;
  obj->AddComponent<Recorder>()->out = &events;
  // Must exist before SetVisible, since the error is logged during that call.
  LogCapture cap;
  obj->AddComponent<Renderer>()->SetVisible(true);
  EXPECT_EQ(Events(), "Tree:Visible");
  // The message carries the component type, the method, the object's name and the exception's
  // text.
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Recorder.OnBecameVisible (Tree): handler failed"));
}

}  // namespace
