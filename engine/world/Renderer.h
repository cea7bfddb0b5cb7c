// What draws an object. Here it carries the one fact the client needs: whether any camera sees
// it. The host (or a test) sets it; each change is reported to the components of the object
// ("OnBecameVisible" / "OnBecameInvisible"). A renderer that is disabled, or whose object is
// deactivated or destroyed, stops being visible.
#pragma once

#include "engine/core/Component.h"

namespace engine {

class Renderer : public Component {
  QM_COMPONENT(Renderer)

 public:
  bool isVisible() const { return visible_; }
  // Ignored while the renderer is not active and enabled (nothing draws it then).
  void SetVisible(bool visible);

 protected:
  void OnDisable() override;

 private:
  void Notify(bool visible);
  bool visible_ = false;
};

}  // namespace engine
