// The one dialog of the update screen: a title, a content text and up to three buttons (cancel,
// OK, and a wide OK used alone), each with an optional callback. The update panel opens it for
// every question and error message of the update. A button press closes the dialog first (unless
// it is told to stay) and runs the button's callback second, so a callback that opens another
// dialog finds this one already closing.
#pragma once

#include <any>
#include <functional>
#include <string>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"
#include "lua/behaviours/LuaUIBase.h"

namespace engine {
class Button;
class Text;
}  // namespace engine

class UpdateTipsPanel : public LuaUIBase {
  QM_COMPONENT(UpdateTipsPanel)

 public:
  static constexpr const char* PanelName = "UpdateTipsPanel";

  // What one opening shows, copied into the dialog when it opens.
  struct Param {
    std::string title;  // empty: the text of key "Tips"
    std::string content;
    std::function<void()> cbOk;
    std::function<void()> cbCancel;
    std::function<void()> cbBigOk;
    std::string ok;      // label; empty hides the button
    std::string cancel;  // label; empty hides the button
    std::string bigOk;   // label of the wide button; empty hides it
    bool forbidClose = false;
  };

  // Opens the dialog through the UI manager with the record as its parameter.
  static void Open(const Param& param);
  // The record a script gave as the opening parameter: the bound Param, or a table with its
  // field names (absent fields keep their defaults).
  static Param ParamFromLua(const engine::lua::LuaRef& value);

  void OnOpen(const std::any& param) override;
  void Refresh();
  void SetContent(const std::string& content);
  void Close();

  void OnClickbtnCancel();
  void OnClickbtnOk();
  void OnClickbtnBigOk();

  const Param& param() const { return _param; }

  engine::Ref<engine::Text> _txtTitle, _txtContent;
  engine::Ref<engine::Button> _btnCancel;
  engine::Ref<engine::Text> _txtCancel;
  engine::Ref<engine::Button> _btnOk;
  engine::Ref<engine::Text> _txtOk;
  engine::Ref<engine::Button> _btnBigOk;
  engine::Ref<engine::Text> _txtBigOk;

 protected:
  void Awake() override;

 private:
  static void ShowButton(engine::Button* button, engine::Text* label, const std::string& text);
  Param _param;
};
