// The one switch the UI passes to touch gestures: whether gestures give way to UI elements under
// the touch (true) or also run over them. The setting is kept per running player and readable
// by the gesture handling and by scripts.
#pragma once

#include "engine/core/Component.h"

class UICompatibility : public engine::Component {
  QM_COMPONENT(UICompatibility)

 public:
  void SetCompatibility(bool value);
  // The stored setting (false until set).
  static bool GestureUICompatibility();
};
