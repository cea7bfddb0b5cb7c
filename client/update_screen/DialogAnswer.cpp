/*
 * Answers the update dialog by its buttons: a name is parsed to a DialogButton, the button's
 * centre is looked up, and a click is sent to that point through the event system. The lookup
 * yields a position only while the dialog can take input, and PressDialogButton relies on it for
 * every such check.
 */
#include "update_screen/DialogAnswer.h"

#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Selectable.h"
#include "ui/UIMgr.h"
#include "update_screen/UpdateTipsPanel.h"

// Matching is exact and case-sensitive, so "OK" gives no button.
std::optional<DialogButton> ParseDialogButton(std::string_view name) {
  if (name == "ok") return DialogButton::Ok;
  if (name == "cancel") return DialogButton::Cancel;
  if (name == "bigok") return DialogButton::BigOk;
  return std::nullopt;
}

glm::vec2 ScreenCenterOf(const engine::SceneObject& go) {
  const auto* rect = dynamic_cast<const engine::RectTransform*>(&go.transform());
  if (!rect) return glm::vec2(go.transform().position());
  const auto corners = rect->GetWorldCorners();
  // Corners 0 and 2 are diagonal opposites, so their midpoint is the centre even when rotated:
  // (100, 200) and (300, 260) give (200, 230).
  return glm::vec2((corners[0] + corners[2]) * 0.5f);
}

std::optional<glm::vec2> DialogButtonCenter(DialogButton button) {
  UIMgr* ui = UIMgr::Instance();
  if (!ui) return std::nullopt;
  if (!ui->IsOpen(UpdateTipsPanel::PanelName)) return std::nullopt;
  // A raised block panel would swallow the click.
  if (engine::SceneObject* block = UIMgr::BlockPanel(); block && block->activeInHierarchy()) return std::nullopt;
  auto* dialog = ui->GetUI<UpdateTipsPanel>(UpdateTipsPanel::PanelName);
  // The manager shows the instance once its opening has finished.
  if (!dialog || !dialog->gameObject().activeInHierarchy()) return std::nullopt;
  engine::Button* b = button == DialogButton::Ok       ? dialog->_btnOk.get()
                      : button == DialogButton::Cancel ? dialog->_btnCancel.get()
                                                       : dialog->_btnBigOk.get();
  if (!b || !b->gameObject().activeInHierarchy()) return std::nullopt;
  return ScreenCenterOf(b->gameObject());
}

bool PressDialogButton(DialogButton button) {
  const auto at = DialogButtonCenter(button);
  engine::EventSystem* events = engine::EventSystem::current();
  if (!at || !events) return false;
  // True means a click was sent, not that the button reacted.
  events->Click(*at);
  return true;
}
