// Closes a named panel when its area is clicked: at most one handled click per clickThreshold
// seconds of real time, and never while the tutorial guidance runs (SysCfg::isGuide).
#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/ui/EventInterfaces.h"

class ClickClosePanel : public engine::Component, public engine::IPointerClickHandler {
  QM_COMPONENT(ClickClosePanel)

 public:
  std::string closePanelName;  // empty at set-up: the object's own name
  float clickThreshold = 0.3f;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("closePanelName", &ClickClosePanel::closePanelName);
    v("clickThreshold", &ClickClosePanel::clickThreshold);
  }
  float _lastClickedTime = 0.0f;

  void OnPointerClick(engine::PointerEventData&) override { Clicked(); }
  // A click on the object.
  void Clicked();

 protected:
  void Awake() override;
};
