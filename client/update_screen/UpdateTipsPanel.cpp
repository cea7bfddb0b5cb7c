/*
 * Carries one record from the caller to the screen and one button press back to the caller. Open
 * wraps the record in a std::any for the UI manager; OnOpen unwraps it, or builds it from a script
 * value, then looks up the elements by name, binds the buttons and lets Refresh write the texts.
 * The click handlers share CloseThenRun, and _param is the state they all read.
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

// Gives null when no element has that name, so a template lacking a text or button costs only that
// element: the code below tests each one before use.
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

UpdateTipsPanel::Param UpdateTipsPanel::ParamFromLua(const engine::lua::LuaRef& value) {
  // A script hands either the bound record or a plain table with the record's field names.
  if (value.Is<std::shared_ptr<Param>>()) {
    // A null shared_ptr yields a default record: the default title, no content and no buttons.
    if (auto p = value.As<std::shared_ptr<Param>>()) return *p;
    return {};
  }
  Param p;
  // Anything else, nil included, is logged and still opens the dialog with a default record.
  if (value.Type() != LUA_TTABLE) {
    engine::Log::Error("UpdateTipsPanel: the opening parameter is neither a table nor an UpdateTipsPanel.Param.");
    return p;
  }
  const engine::lua::LuaTable t(value);
  // An absent key becomes an empty string, which for a label means a hidden button.
  auto text = [&](const char* key) { return t.Get<std::optional<std::string>>(key).value_or(""); };
  auto callback = [&](const char* key) { return t.Get<std::function<void()>>(key); };
  p.title = text("title");
  p.content = text("content");
  p.ok = text("ok");
  p.cancel = text("cancel");
  p.bigOk = text("bigOk");
  p.cbOk = callback("cbOk");
  p.cbCancel = callback("cbCancel");
  p.cbBigOk = callback("cbBigOk");
  p.forbidClose = t.Get<std::optional<bool>>("forbidClose").value_or(false);
  return p;
}

void UpdateTipsPanel::OnOpen(const std::any& param) {
  // The pointer form of any_cast returns null on another type instead of throwing. If neither type
  // matches, _param stays as it was.
  if (const Param* p = std::any_cast<Param>(&param)) {
    _param = *p;
  } else if (const auto* ref = std::any_cast<engine::lua::LuaRef>(&param)) {
    _param = ParamFromLua(*ref);
  }
  engine::Transform& root = transform();
  _txtTitle = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtTitle)"));
  _txtContent = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtContent)"));
  _btnCancel = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnCancel)"));
  _txtCancel = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtCancel)"));
  _btnOk = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnOk)"));
  _txtOk = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txtOk)"));
  // The template calls the wide button btnRestart and its label txRestart; these strings must
  // match it exactly or the button is never bound.
  _btnBigOk = engine::Ref<engine::Button>(FindElement<engine::Button>(root, "Button(btnRestart)"));
  _txtBigOk = engine::Ref<engine::Text>(FindElement<engine::Text>(root, "Text(txRestart)"));

  // The instance is made anew for every opening, so each binding happens once per instance.
  if (auto* b = _btnCancel.get()) b->onClick.Add([this] { OnClickbtnCancel(); });
  if (auto* b = _btnOk.get()) b->onClick.Add([this] { OnClickbtnOk(); });
  if (auto* b = _btnBigOk.get()) b->onClick.Add([this] { OnClickbtnBigOk(); });
  Refresh();
}

// Visibility follows the label alone: with only bigOk filled, the other two buttons go inactive
// even if their callbacks are set.
void UpdateTipsPanel::ShowButton(engine::Button* button, engine::Text* label, const std::string& text) {
  if (!button) return;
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
  // Stored as well as shown, so a later Refresh doesn't bring the old content back.
  _param.content = content;
  if (auto* t = _txtContent.get()) t->text = content;
}

void UpdateTipsPanel::Close() {
  // Holds for the button handlers too: with forbidClose set, a press runs its callback while the
  // dialog stays up.
  if (_param.forbidClose) return;
  if (UIMgr* ui = UIMgr::Instance()) ui->Close(PanelName);
}

namespace {
// The callback is copied first: closing may destroy the dialog and the record with it.
void CloseThenRun(UpdateTipsPanel& panel, std::function<void()> cb) {
  panel.Close();
  // Calling an empty std::function would throw; a button without a callback just closes the
  // dialog.
  if (cb) cb();
}
}  // namespace

void UpdateTipsPanel::OnClickbtnCancel() { CloseThenRun(*this, _param.cbCancel); }
void UpdateTipsPanel::OnClickbtnOk() { CloseThenRun(*this, _param.cbOk); }
void UpdateTipsPanel::OnClickbtnBigOk() { CloseThenRun(*this, _param.cbBigOk); }
