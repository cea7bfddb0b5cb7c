/*
 * Turns the sampled pointer position and button state into mouse events once per frame. Process
 * picks a collider through the main camera and Physics, then compares it with hover_ and the
 * button with wasPressed_ to decide what to send. Hover changes go out before button events.
 */
#include "engine/world/PointerInput.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/world/Camera.h"
#include "engine/world/Physics.h"
#include "engine/world/WorldEvents.h"

namespace engine {

PointerInput& PointerInput::Of(Player& player) {
  auto& input = player.state().Get<PointerInput>();
  if (!input.player_) input.Attach(player);
  return input;
}

void PointerInput::Attach(Player& player) {
  player_ = &player;
  player.AddHook(FramePhase::Early, [this] { Process(); });
}

namespace {
template <class F>
void Send(Component* collider, const char* what, F&& f) {
  if (collider && !collider->destroyed()) SendToHandlers<IPointerHandler>(collider->gameObject(), what, f);
}
}  // namespace

void PointerInput::Process() {
  // Stays null without a main camera, so a collider hovered until now still gets its exit event.
  Component* hit = nullptr;
  if (Camera* camera = Camera::main()) {
    const Ray ray = camera->ScreenPointToRay(position_);
    if (auto h = Physics::Of(*player_).Raycast(ray, camera->farClipPlane)) hit = h->collider;
  }
  // Handlers may destroy the picked collider, so each send below fetches it anew through this
  // reference.
  Ref<Component> hitRef(hit);

  if (Component* hover = hover_.get(); hover != hit) {
    Send(hover, "OnMouseExit", [](IPointerHandler& h) { h.OnMouseExit(); });
    Send(hitRef.get(), "OnMouseEnter", [](IPointerHandler& h) { h.OnMouseEnter(); });
    // Set after both sends, so hovered() still returns the previous collider inside the enter and
    // exit handlers.
    hover_ = hitRef;
  }
  Send(hitRef.get(), "OnMouseOver", [](IPointerHandler& h) { h.OnMouseOver(); });

  if (pressed_ && !wasPressed_) {
    Send(hitRef.get(), "OnMouseDown", [](IPointerHandler& h) { h.OnMouseDown(); });
    down_ = hitRef;
  } else if (pressed_ && wasPressed_) {
    Send(down_.get(), "OnMouseDrag", [](IPointerHandler& h) { h.OnMouseDrag(); });
  } else if (!pressed_ && wasPressed_) {
    Component* down = down_.get();
    Send(down, "OnMouseUp", [](IPointerHandler& h) { h.OnMouseUp(); });
    // A click needs the release over the collider that was pressed; if the OnMouseUp handler
    // destroyed it, hitRef no longer matches.
    if (down && down == hitRef.get()) Send(down, "OnMouseUpAsButton", [](IPointerHandler& h) { h.OnMouseUpAsButton(); });
    down_.reset();
  }
  wasPressed_ = pressed_;
}

}  // namespace engine
