/*
 * A click passes the time gate, then the guidance and open-panel checks, before UIMgr closes
 * anything.
 */
#include "ui/ClickClosePanel.h"

#include "SysCfg.h"
#include "engine/core/Player.h"
#include "ui/UIMgr.h"

void ClickClosePanel::Awake() {
  if (closePanelName.empty()) closePanelName = gameObject().name();
}

void ClickClosePanel::Clicked() {
  const float now = static_cast<float>(player().time().realtimeSinceStartup());
  if (now - _lastClickedTime < clickThreshold) return;
  // Stamped before the checks below, so a click ignored during guidance also starts the threshold.
  _lastClickedTime = now;
  if (closePanelName.empty() || SysCfg::isGuide) return;
  UIMgr* ui = UIMgr::Instance();
  if (ui && ui->IsOpen(closePanelName)) ui->Close(closePanelName);
}
