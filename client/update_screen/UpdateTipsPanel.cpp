/*
 * Fills the dialog from a parameter record and turns button presses into callbacks. Open passes
 * the record to the UI manager inside a std::any; OnOpen copies it out, looks up the elements by
 * name, binds the clicks and lets Refresh apply texts and visibility. A click goes through
 * CloseThenRun, which needs its own copy of the callback because closing can destroy the record.
 */
#include "update_screen/UpdateTipsPanel.h"

#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "ui/UIMgr.h"
#include "ui/UITools.h"

namespace {

// Gives null both when no element has the name and when the element lacks the component, so a
// template may omit parts and later code tests each reference.
template <class T>
T* FindElement(engine::Transform& root, const char* name) {
  engine::Transform* t = UITools::Find(&root, name);
  return t ? t->gameObject().GetComponent<T>() : nullptr;
}

}  // namespace

void UpdateTipsPanel::Awake() {
  // A host-code panel: no script to run, but the frame passes stay as for any panel.
  if (!luaFile.empty()) LuaUIBase::Awake();
}

void UpdateTipsPanel::Open(const Param& param) {
  UIMgr* ui = UIMgr::Instance();
  if (!ui) {
    engine::Log::Error("UIMgr is null.");
    return;
  }
  ui->Open(PanelName, std::any(param), false, nullptr);
}

void UpdateTipsPanel::OnOpen(const std::any& param) {
  // The pointer form of any_cast yields null for an empty or different parameter. The record then
  // keeps its defaults, whose empty labels hide all three buttons.
  if (const Param* p = std::any_cast<Param>(&param)) _param = *p;
  engine::Transform& root = transform();
  _txtTitle = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtTitle)"));
  _txtContent = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtContent)"));
  _btnCancel = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnCancel)"));
  _txtCancel = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtCancel)"));
  _btnOk = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnOk)"));
  _txtOk = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtOk)"));
  _btnBigOk = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnRestart)"));
  _txtBigOk = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txRestart)"));

  // The instance is made anew for every opening, so each binding happens once per instance.
  if (auto* b = _btnCancel.get()) b->onClick.Add([this] { OnClickbtnCancel(); });
  if (auto* b = _btnOk.get()) b->onClick.Add([this] { OnClickbtnOk(); });
  if (auto* b = _btnBigOk.get()) b->onClick.Add([this] { OnClickbtnBigOk(); });
  // Comes last because it needs both the copied record and the element references.
  Refresh();
}

void UpdateTipsPanel::ShowButton(engine::Button* button, engine::Text* label, const std::string& text) {
  if (!button) return;
  // The label decides visibility: "OK" shows the button with that text, while an empty label hides
  // it and leaves the old text in place.
  const bool show = !text.empty();
  button->gameObject().SetActive(show);
  if (show && label) label->text = text;
}

void UpdateTipsPanel::Refresh() {
  if (auto* t = _txtTitle.get()) t->text = _param.title.empty() ? SysCfg::GetValueByKey("Tips") : _param.title;
  if (auto* t = _txtContent.get()) t->text = _param.content;
  ShowButton(_btnCancel.get(), _txtCancel.get(), _param.cancel);
  ShowButton(_btnOk.get(), _txtOk.get(), _param.ok);
  ShowButton(_btnBigOk.get(), _txtBigOk.get(), _param.bigOk);
}

void UpdateTipsPanel::SetContent(const std::string& content) {
  // The record is updated along with the visible text, so a later Refresh does not bring the old
  // content back.
  _param.content = content;
  if (auto* t = _txtContent.get()) t->text = content;
}

void UpdateTipsPanel::Close() {
  if (_param.forbidClose) return;
  if (UIMgr* ui = UIMgr::Instance()) ui->Close(PanelName);
}

namespace {
// The callback is copied first: closing may destroy the dialog and the record with it.
void CloseThenRun(UpdateTipsPanel& panel, std::function<void()> cb) {
  // When forbidClose is set, Close returns without effect and the callback still runs, which lets
  // a button act while the dialog stays open.
  panel.Close();
  // A button without a callback only closes the dialog.
  if (cb) cb();
}
}  // namespace

void UpdateTipsPanel::OnClickbtnCancel() { CloseThenRun(*this, _param.cbCancel); }
void UpdateTipsPanel::OnClickbtnOk() { CloseThenRun(*this, _param.cbOk); }
void UpdateTipsPanel::OnClickbtnBigOk() { CloseThenRun(*this, _param.cbBigOk); }
