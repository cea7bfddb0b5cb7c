// Bindings of the update screen: the update panel and its dialog, with the dialog's record.
#include <memory>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "lua/behaviours/LuaUIBase.h"
#include "update_screen/UpdatePanel.h"
#include "update_screen/UpdateTipsPanel.h"

namespace bindings {

// Registers three types with the given Lua environment: the dialog, the record that configures it,
// and the panel. Each quoted string is the name a script uses, so a C++ member can be renamed
// freely while its string stays, but changing a string breaks the scripts that use it.
void BindUpdateScreen(engine::lua::LuaEnv& env) {
  using Param = UpdateTipsPanel::Param;
  // Reading "_param" builds a new Param copied from the dialog's own, so a script that assigns to
  // a field of the result changes only that copy, and two reads give two separate records.
  env.Class<UpdateTipsPanel>("UpdateTipsPanel")
      .Doc("The update screen's dialog")
      .Base<LuaUIBase>()
      .Static("Open", [](const Param& param) { UpdateTipsPanel::Open(param); }, {"param"})
      .Method("SetContent", &UpdateTipsPanel::SetContent, {"content"})
      .Method("Refresh", &UpdateTipsPanel::Refresh)
      .Method("Close", &UpdateTipsPanel::Close)
      .Method("OnClickbtnCancel", &UpdateTipsPanel::OnClickbtnCancel)
      .Method("OnClickbtnOk", &UpdateTipsPanel::OnClickbtnOk)
      .Method("OnClickbtnBigOk", &UpdateTipsPanel::OnClickbtnBigOk)
      .Property("_param", [](const UpdateTipsPanel& t) { return std::make_shared<Param>(t.param()); });
  // The argument-less constructor lets a script create an empty record, fill in the fields it
  // needs and hand it to "Open".
  env.Class<Param>("UpdateTipsPanel.Param")
      .Constructor<>()
      .Field("title", &Param::title)
      .Field("content", &Param::content)
      .Field("cbOk", &Param::cbOk)
      .Field("cbCancel", &Param::cbCancel)
      .Field("cbBigOk", &Param::cbBigOk)
      .Field("ok", &Param::ok)
      .Field("cancel", &Param::cancel)
      .Field("bigOk", &Param::bigOk)
      .Field("forbidClose", &Param::forbidClose);

  // The two ConfirmTip handlers are bound as statics, so they are called on the class and need no
  // panel instance.
  env.Class<UpdatePanel>("UpdatePanel")
      .Doc("The update screen: progress, tips and the dialogs of the content update")
      .Base<LuaUIBase>()
      .Field("processSlider", &UpdatePanel::processSlider)
      .Field("processText", &UpdatePanel::processText)
      .Field("fakerTip", &UpdatePanel::fakerTip)
      .Field("tipContent", &UpdatePanel::tipContent)
      .Field("appVersion", &UpdatePanel::appVersion)
      .Field("resVersion", &UpdatePanel::resVersion)
      .Field("loading", &UpdatePanel::loading)
      .Field("updateContentTile", &UpdatePanel::updateContentTile)
      .Field("updateContent", &UpdatePanel::updateContent)
      .Field("nub", &UpdatePanel::nub)
      .Field("timeID", &UpdatePanel::timeID)
      .Static("OnOkForConfirmTip", &UpdatePanel::OnOkForConfirmTip)
      .Static("OnCancelForConfirmTip", &UpdatePanel::OnCancelForConfirmTip)
      .Method("ShowWifiPanel", &UpdatePanel::ShowWifiPanel, {"size"})
      .Method("ShowUpdateAppPanel", &UpdatePanel::ShowUpdateAppPanel)
      .Method("ShowNetWorkErrorPanel", &UpdatePanel::ShowNetWorkErrorPanel)
      .Method("TryAnginPanel", &UpdatePanel::TryAnginPanel)
      .Method("ShowRestartPanel", &UpdatePanel::ShowRestartPanel)
      .Method("ShowLoading", &UpdatePanel::ShowLoading, {"isShow"})
      .Method("BeginLoadingEffect", &UpdatePanel::BeginLoadingEffect)
      .Method("PlayLoadingEffect", [](UpdatePanel& p) {
        // Scripts call this without arguments: the panel supplies its own points and position, and
        // the position goes through a local that the step can advance.
        int32_t pos = p.loadingPosition();
        p.PlayLoadingEffect(p.loadingPoints(), pos);
        // Storing the position back lets the next call continue from where this one ended.
        p.setLoadingPosition(pos);
      });
}

}  // namespace bindings
