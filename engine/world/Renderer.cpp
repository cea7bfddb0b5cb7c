/*
 * Reports changes of a renderer's visibility to the components of its object.
 */
#include "engine/world/Renderer.h"

#include "engine/world/WorldEvents.h"

namespace engine {

void Renderer::SetVisible(bool visible) {
  if (visible == visible_ || !isActiveAndEnabled()) return;
  // Stored before notifying, so handlers read the new state and a repeated call from one of them
  // returns early.
  visible_ = visible;
  Notify(visible);
}

void Renderer::OnDisable() {
  if (!visible_) return;
  // Clears the flag directly, since SetVisible ignores calls on an inactive renderer.
  visible_ = false;
  Notify(false);
}

void Renderer::Notify(bool visible) {
  if (visible)
    SendToHandlers<IVisibilityHandler>(gameObject(), "OnBecameVisible", [](IVisibilityHandler& h) { h.OnBecameVisible(); });
  else
    SendToHandlers<IVisibilityHandler>(gameObject(), "OnBecameInvisible",
                                       [](IVisibilityHandler& h) { h.OnBecameInvisible(); });
}

}  // namespace engine
