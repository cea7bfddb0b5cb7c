#include "ClientTypes.h"

#include <mutex>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "Main.h"
#include "engine/core/TypeRegistry.h"
#include "lua/LuaVM.h"
#include "timer/Timer.h"
#include "ui/UIAudioMgr.h"
#include "ui/UIMgr.h"

void RegisterClientTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& r = engine::TypeRegistry::Global();
    r.Register<Main>().Field("needCheckUpdate", &Main::needCheckUpdate).Field("isGuide", &Main::isGuide);
    r.Register<Timer>();
    r.Register<UIAudioMgr>();
    r.Register<LuaVM>();
    r.Register<AssetsManager::AssetsMgr>();
    r.Register<UIMgr>();
    r.Register<AssetsManager::AssetsUpdate::NetworkUtility>().Field(
        "timeout", &AssetsManager::AssetsUpdate::NetworkUtility::timeout);
  });
}
