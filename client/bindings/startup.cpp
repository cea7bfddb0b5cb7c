// Main (the start-up object: its flags, the game start, quitting, the single instance) and
// Common (preferences, GUIDs, the navigation-mesh test).
#include <optional>
#include <string>

#include "Common.h"
#include "Main.h"
#include "bindings/Bindings.h"
#include "engine/app/Preferences.h"
#include "engine/core/Player.h"
#include "engine/lua/Lua.h"

namespace bindings {

void BindStartup(engine::lua::LuaEnv& env) {
  engine::lua::BindFields<Main>(env.Class<Main>("Main")
      .Doc("The start-up object").Base<engine::Component>())
      .StaticProperty("Instance", [] { return Main::Instance(); })
      .Static("StartGameMainLogic", &Main::StartGameMainLogic)
      .Static("Quit", &Main::Quit);
  env.Class<Common>("Common")
      .Doc("Player data, ids and saved preferences")
      .Static("ClearPalyerData", &Common::ClearPalyerData)
      .Static("GetGuid", &Common::GetGuid)
      .Static("IsOnNavMesh", &Common::IsOnNavMesh, {"pos"})
      // An absent key gives the default back as it came, nil included.
      .Static("LoadPlayerPrefs",
              [](const std::string& key, std::optional<std::string> defaultValue) -> std::optional<std::string> {
                if (!engine::Player::Current().preferences().HasKey(key)) return defaultValue;
                return Common::LoadPlayerPrefs(key, defaultValue.value_or(""));
              }, {"key", "defaultValue"})
      .Static("SavePlayerPrefs", &Common::SavePlayerPrefs, {"key", "value"});
}

}  // namespace bindings
