// The UI registry and manager as far as they exist: UIMgr (registry, load, open requests),
// UICfg and the UI enumerations.
#include <any>
#include <memory>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "ui/UICfg.h"
#include "ui/UIMgr.h"

namespace bindings {

void BindUi(engine::lua::LuaEnv& env) {
  env.Enum<UIType>("UIType", {{"Normal", UIType::Normal}, {"Popup", UIType::Popup}});
  env.Enum<LoadSource>("LoadSource", {{"AssetBundle", LoadSource::AssetBundle}, {"Resources", LoadSource::Resources}});
  env.Enum<UIState>("UIState", {{"Opening", UIState::Opening},
                                {"Opened", UIState::Opened},
                                {"Closing", UIState::Closing},
                                {"Closed", UIState::Closed}});
  env.Class<UICfg>("UICfg")
      .Constructor<std::string, UIType, LoadSource, std::string, std::string, bool>()
      .Field("name", &UICfg::name)
      .Field("type", &UICfg::type)
      .Field("loadSource", &UICfg::loadSource)
      .Field("openAni", &UICfg::openAni)
      .Field("closeAni", &UICfg::closeAni)
      .Field("state", &UICfg::state)
      .Field("isCacheAsset", &UICfg::isCacheAsset)
      .Field("instance", &UICfg::instance)
      .Field("isSpecialUI", &UICfg::isSpecialUI)
      .Method("IsOperating", &UICfg::IsOperating);
  env.Class<UIMgr>("UIMgr")
      .Base<engine::Component>()
      .Method("AddUIToCache", &UIMgr::AddUIToCache)
      .Method("GetUICfg", &UIMgr::GetUICfg)
      .Property("registry", &UIMgr::registry)
      .Method("Load", &UIMgr::Load)
      // The panel parameter is a Lua value kept for the panel.
      .Method("Open", [](UIMgr& ui, const std::string& name, engine::lua::LuaRef param, bool hideSecondaryUI,
                         std::function<void(engine::SceneObject*)> callback) {
        ui.Open(name, std::any(std::move(param)), hideSecondaryUI, std::move(callback));
      })
      .Property("loadRequests", &UIMgr::loadRequests)
      .Property("openRequests", &UIMgr::openRequests);
}

}  // namespace bindings
