// Closes a named panel when its area is clicked: at most one handled click per clickThreshold
// seconds of real time, and never while the tutorial guidance runs (SysCfg::isGuide).
#pragma once

#include <string>

#include "engine/core/Component.h"

class ClickClosePanel : public engine::Component {
  QM_COMPONENT(ClickClosePanel)

 public:
  std::string closePanelName;  // empty at set-up: the object's own name
  float clickThreshold = 0.3f;
  float _lastClickedTime = 0.0f;

  // A click on the object.
  void Clicked();

 protected:
  void Awake() override;
};
