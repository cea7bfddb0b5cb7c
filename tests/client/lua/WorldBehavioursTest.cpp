// Lua behaviours hearing the world: pointer events (with the UI test of "OnMouseUpAsButton"),
// contacts with their records, visibility, and the dynamic registry's trigger entries.
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/PointerInput.h"
#include "engine/world/Renderer.h"
#include "lua/behaviours/LuaBaseBehaviour.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"
#include "lua/behaviours/LuaMouseBehaviour.h"
#include "lua/behaviours/LuaPhysicsBehaviour.h"
#include "tests/client/lua/LuaFixture.h"

namespace {

// Checks which engine events reach Lua handlers, by having the handlers call record and comparing
// the collected words from Calls, joined by spaces in order of arrival. Scripts are written as
// built-in modules before Make attaches a behaviour that runs them. Pointer and contact events
// need a frame, so tests change the input or a position and then step the player, whereas
// visibility changes are delivered without one. ClearCalls separates the phases of a test, so each
// expectation covers only what happened since the last one.
class WorldBehavioursTest : public ::testing::Test, protected tests::LuaFixture {
 protected:
  void SetUp() override {
    StartRecording();
    tp.Step();  // the first frame has no game time yet
  }
  template <class C>
  C* Collider(engine::Component* behaviour, glm::vec3 position) {
    behaviour->transform().localPosition = position;
    return behaviour->gameObject().AddComponent<C>();
  }
};

TEST_F(WorldBehavioursTest, AClickOverTheUIReachesOnlyOnMouseUp) {
  auto cam = engine::SceneObject::Create("Camera");
  cam->setTag("MainCamera");
  // The camera looks at the door's box at the origin from ten units away. The pointer position set
  // below has to fall on that box, or no handler would be called.
  cam->transform().localPosition = {0, 0, -10};
  cam->AddComponent<engine::Camera>();
  WriteBuiltin("scene.door", R"(
    function OnMouseDown() record('down') end
    function OnMouseUp() record('up') end
    function OnMouseUpAsButton() record('click') end)");
  auto* door = Make<LuaMouseBehaviour>("scene.door");
  Collider<engine::BoxCollider>(door, {0, 0, 0});
  auto& pointer = engine::PointerInput::Of(tp.player());
  pointer.SetPosition({640, 360});

  // Press and release go into separate frames. Set before a single step, the release would
  // overwrite the press and the door would never see the button down.
  auto click = [&] {
    pointer.SetPressed(true);
    tp.Step();
    pointer.SetPressed(false);
    tp.Step();
  };
  click();
  EXPECT_EQ(Calls(), "down up click") << "no UI event system: nothing can be in the way";
  ClearCalls();
  bool panelUnderPointer = true;
  // The pointer stays at x = 640, which passes the x > 600 test, so the answer depends on the flag
  // alone. The flag is captured by reference, so clearing it later takes effect without installing
  // the callback again.
  pointer.SetUIRaycast([&](const glm::vec2& p) { return panelUnderPointer && p.x > 600; });
  click();
  // The press and the release still arrive; only OnMouseUpAsButton is held back.
  EXPECT_EQ(Calls(), "down up") << "a UI element lies under the pointer";
  ClearCalls();
  panelUnderPointer = false;
  click();
  EXPECT_EQ(Calls(), "down up click");
}

TEST_F(WorldBehavioursTest, ContactsReachThePhysicsKindWithTheirRecords) {
  WriteBuiltin("scene.gate", R"(
    function OnTriggerEnter(other) record('trigger:' .. other.gameObject.name .. ':' .. tostring(other.isTrigger)) end
    function OnTriggerExit(other) record('left:' .. other.gameObject.name) end
    function OnCollisionEnter(c) record('hit:' .. c.gameObject.name .. ':' .. c.collider.gameObject.name) end
    function OnCollisionEnter2D(c) record('hit2D:' .. c.gameObject.name .. ':' .. c.otherCollider.gameObject.name) end
    function OnTriggerStay2D(other) record('inside2D:' .. other.gameObject.name) end)");
  auto* gate = Make<LuaPhysicsBehaviour>("scene.gate", {}, "Gate");
  auto* gateBox = Collider<engine::BoxCollider>(gate, {0, 0, 0});
  gateBox->isTrigger = true;
  auto cart = engine::SceneObject::Create("Cart");
  cart->transform().localPosition = {0.5f, 0, 0};
  cart->AddComponent<engine::BoxCollider>();
  tp.Step(0.03);
  // The "false" belongs to the cart's box, the other collider handed to the handler, and not to
  // the gate's own, which is the trigger.
  EXPECT_EQ(Calls(), "trigger:Cart:false");
  ClearCalls();
  cart->transform().localPosition = {5, 0, 0};
  tp.Step(0.02);
  EXPECT_EQ(Calls(), "left:Cart");
  ClearCalls();
  // The switch happens while the boxes are apart, so the cart's return at 0.5 starts a new
  // contact, reported as a collision instead of a trigger.
  gateBox->isTrigger = false;
  cart->transform().localPosition = {0.5f, 0, 0};
  tp.Step(0.02);
  EXPECT_EQ(Calls(), "hit:Cart:Cart");
  ClearCalls();

  // The 2D versions, and a plain base behaviour with physicsMessage set hears none of them.
  gate->gameObject().AddComponent<engine::BoxCollider2D>();
  // Flat runs the same script as the gate, so a contact reaching it would add "hit2D:Gate:Flat" to
  // the record.
  auto* flat = Make<LuaBaseBehaviour>("scene.gate", [](LuaBehaviour& b) { b.physicsMessage = true; }, "Flat");
  flat->gameObject().AddComponent<engine::BoxCollider2D>();
  tp.Step(0.02);
  // In the 2D record, gameObject is the object that was hit and otherCollider is the receiver's
  // own collider, hence Flat first and Gate second. The cart still touches the gate but causes no
  // second "hit", since that contact is not new.
  EXPECT_EQ(Calls(), "hit2D:Flat:Gate");
}

TEST_F(WorldBehavioursTest, VisibilityReachesBaseKindsAndDynamicEntries) {
  WriteBuiltin("scene.tree", R"(
    function OnBecameVisible() record('seen') end
    function OnBecameInvisible() record('hidden') end)");
  auto* tree = Make<LuaBaseBehaviour>("scene.tree", {}, "Tree");
  auto* renderer = tree->gameObject().AddComponent<engine::Renderer>();
  auto* dyn = tree->gameObject().AddComponent<LuaDynamicBehaviour>();
  env().DoString(R"(
    watcher = { name = 'watcher' }
    function watcher.OnBecameVisible(t) record(t.name .. ' saw it') end
    function watcher.OnTriggerEnter(t, other) record(t.name .. ' felt ' .. other.gameObject.name) end
  )");
  // The chunk receives the component through "..." when called. Register takes the event name, the
  // table to pass as first argument and the function, which is how t.name becomes "watcher".
  engine::lua::LuaFunction reg = env().Load(R"(
    local dyn = ...
    dyn:Register('OnBecameVisible', watcher, watcher.OnBecameVisible)
    dyn:Register('OnTriggerEnter', watcher, watcher.OnTriggerEnter))", "test");
  reg.Call(dyn);
  reg.Reset();
  renderer->SetVisible(true);
  renderer->SetVisible(false);
  // Hiding adds only the script's own word, because the watcher registered nothing for
  // OnBecameInvisible.
  EXPECT_EQ(Calls(), "seen watcher saw it hidden");
  ClearCalls();

  auto* box = tree->gameObject().AddComponent<engine::BoxCollider>();
  box->isTrigger = true;
  auto visitor = engine::SceneObject::Create("Visitor");
  visitor->AddComponent<engine::BoxCollider>();
  tp.Step(0.03);
  // The tree's script has no trigger handler, so the registered entry alone answers.
  EXPECT_EQ(Calls(), "watcher felt Visitor");
}

}  // namespace
