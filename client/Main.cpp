/*
 * Starts the client in two stages. Awake attaches the services to the start-up object and runs
 * StartUpdateLogic, which registers the update panels and opens the first if the player's options
 * ask for it. StartGameMainLogic is a separate static step that creates the game object.
 */
#include "Main.h"

#include "AssetsManager/AssetsMgr.h"
#include "engine/assets/BuiltInTemplates.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/ObjectTemplate.h"
#include "lua/LuaVM.h"
#include "timer/Timer.h"
#include "ui/UIAudioMgr.h"
#include "ui/UIMgr.h"
#include "ui/UITools.h"

void Main::Awake() {
  Singleton<Main>::Awake();
  player().DontDestroyOnLoad(gameObject());
  // Each later service may use the earlier ones when it is created.
  UITools::AddMissingComponent<UIAudioMgr>(gameObject());
  UITools::AddMissingComponent<Timer>(gameObject());
  UITools::AddMissingComponent<LuaVM>(gameObject());
  UITools::AddMissingComponent<AssetsManager::AssetsMgr>(gameObject());
  UITools::AddMissingComponent<UIMgr>(gameObject());
  StartUpdateLogic();
}

void Main::StartUpdateLogic() {
  // Registration comes before Open, which refers to the panel only by its name.
  RegisterUI();
  UIMgr* ui = GetComponent<UIMgr>();
  if (!ui) return;
  ui->Load(nullptr, nullptr);
  if (Options(player()).openUpdateScreen) ui->Open("UpdatePanel", {}, false, nullptr);
}

// Returns a reference into the player's own state, so what the host writes there is what
// StartUpdateLogic reads.
Main::StartupOptions& Main::Options(engine::Player& player) { return player.state().Get<StartupOptions>(); }

void Main::RegisterUI() {
  UIMgr* ui = GetComponent<UIMgr>();
  if (!ui) return;
  ui->AddUIToCache(std::make_shared<UICfg>("UpdatePanel", UIType::Normal, LoadSource::Resources, "", "", true));
  ui->AddUIToCache(std::make_shared<UICfg>("UpdateTipsPanel", UIType::Popup, LoadSource::Resources, "", "", true));
}

void Main::StartGameMainLogic() {
  auto tpl = engine::BuiltInTemplates::Load(engine::Player::Current(), "Game");
  if (!tpl) {
    engine::Log::Error("没有找到Main/Game启动对象。");
    return;
  }
  Main* main = Instance();
  // Without a Main instance the parent is null. The template is only lent here; tpl holds it until
  // the function returns.
  engine::SceneObject* go = UITools::AddChild(main ? &main->gameObject() : nullptr, tpl.get(), true);
  if (!go) {
    engine::Log::Error("实例化启动对象失败。");
    return;
  }
  if (!go->activeSelf()) go->SetActive(true);
}

void Main::Quit() { engine::Player::Current().application().Quit(); }
