/*
 * Drives the start-up update screen: opening it subscribes to the asset facade's events, starts
 * the update and shows the local versions. Progress events refresh the slider and texts, a check
 * result may ask the player for consent, and the completion result either starts the game or opens
 * a matching dialog. The player's answer goes back as a value on the shared update manager. Two
 * repeating timers change the tip number and the waiting dots until the panel closes, while the
 * event subscriptions last until it is destroyed. Timer, network and most dialog callbacks hold a
 * checked reference, since they can run after the panel has gone.
 */
#include "update_screen/UpdatePanel.h"

#include <nlohmann/json.hpp>
#include <random>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "Main.h"
#include "SysCfg.h"
#include "engine/app/Application.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/util/Excerpt.h"
#include "engine/util/Json.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "timer/Timer.h"
#include "ui/UIMgr.h"
#include "update_screen/UpdateTipsPanel.h"

using AssetsManager::AssetsMgr;
using AssetsManager::AssetsUpdate::AssetsUpdateMgr;
using AssetsManager::AssetsUpdate::ECompleteResult;
using AssetsManager::AssetsUpdate::EUpdateType;
using AssetsManager::AssetsUpdate::EUserAction;
using AssetsManager::AssetsUpdate::NetworkUtility;
using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::Manifest;

namespace {

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

const char* UpdateTypeName(EUpdateType t) {
  switch (t) {
    case EUpdateType::App: return "App";
    case EUpdateType::Assets: return "Assets";
  }
  return "Unknown";
}

// Gives null for a value outside the enumeration, which lets OnCompleted log the bare number
// instead. A new result needs a case here and another in OnCompleted.
const char* CompleteResultName(ECompleteResult r) {
  switch (r) {
    case ECompleteResult::Success: return "Success";
    case ECompleteResult::NetworkError: return "NetworkError";
    case ECompleteResult::DecompressionFailed: return "DecompressionFailed";
    case ECompleteResult::VersionComparisonFailed: return "VersionComparisonFailed";
    case ECompleteResult::AppVersionComparisonFailed: return "AppVersionComparisonFailed";
    case ECompleteResult::DownloadFailed: return "DownloadFailed";
    case ECompleteResult::ValidationFailed: return "ValidationFailed";
    case ECompleteResult::UserCancel: return "UserCancel";
    case ECompleteResult::Unknown: return "Unknown";
  }
  return nullptr;
}


Timer* TimerService() { return Timer::Instance(); }

std::string Text(const char* key) { return SysCfg::GetValueByKey(key); }

}  // namespace

void UpdatePanel::Awake() {
  // A host-code panel: there is no script to run; it keeps its per-frame update.
  if (!luaFile.empty()) LuaUIBase::Awake();
}

void UpdatePanel::OnOpen(const std::any&) {
  // Tip rotation, every 3 s of game time, without end.
  if (Timer* timer = TimerService()) {
    // The timer may still hold this callback when the panel is destroyed, so it goes through a Ref
    // that is tested on each tick and not through a raw pointer.
    engine::Ref<UpdatePanel> self(this);
    tipTimeID = timer->SetInterval(
        [self](const std::any&) {
          if (UpdatePanel* p = self.get()) p->RandomTips();
        },
        3.0f, 0);
  }
  // The slider with its starting "5%", and the waiting dots.
  ShowSlider(true);
  BeginLoadingEffect();
  if (auto* t = fakerTip.get()) t->text = "5%";
  // The facade's three update events.
  if (AssetsMgr* assets = AssetsMgr::Instance()) {
    // All three handlers are added before Startup, so an event raised during that call is not
    // missed. They capture the raw pointer, which makes the removal in OnDestroy essential.
    _checkToken = assets->onCheckUpdateInfo.Add(
        [this](EUpdateType type, bool hasUpdate, const ModuleList* info) { OnCheckUpdateInfo(type, hasUpdate, info); });
    _processToken = assets->onProcess.Add(
        [this](const std::string& task, AssetsManager::AssetsUpdate::EUpdateResult, float progress, float speed,
               const std::string&) { OnProcess(task, progress, speed); });
    _completedToken = assets->onCompleted.Add([this](ECompleteResult cr) { OnCompleted(cr); });
    // The update itself.
    assets->Startup(true, false, false);
  } else {
    engine::Log::Error("AssetsMgr is null.");
  }
  // The versions.
  Refresh();
}

// Runs on closing and again from OnDestroy. An id of 0 means no timer, and both ids are zeroed at
// the end, so the second call clears nothing.
void UpdatePanel::OnClose() {
  // Also on the way out of the app, when the timer service may be gone already.
  if (Timer* timer = Timer::Existing()) {
    if (timeID != 0) timer->ClearTimer(timeID);
    if (tipTimeID != 0) timer->ClearTimer(tipTimeID);
  }
  timeID = 0;
  tipTimeID = 0;
}

// Zeroing the tokens marks the panel as no longer subscribed; the handlers cannot be removed
// through them afterwards.
void UpdatePanel::Unsubscribe() {
  if (AssetsMgr* assets = AssetsMgr::Instance()) {
    assets->onCheckUpdateInfo.Remove(_checkToken);
    assets->onProcess.Remove(_processToken);
    assets->onCompleted.Remove(_completedToken);
  }
  _checkToken = _processToken = _completedToken = 0;
}

void UpdatePanel::OnDestroy() {
  // A destroyed panel must not hear the facade any more.
  Unsubscribe();
  OnClose();
  LuaUIBase::OnDestroy();
}

void UpdatePanel::Update() {
  // Fills the line only while it is empty, so progress text written by RefreshProgress is not
  // overwritten here. A new tip number therefore does not replace a text already on screen.
  if (auto* t = processText.get(); t && t->text.empty()) t->text = ChangeTips(nub);
  LuaUIBase::Update();
}

void UpdatePanel::Refresh() {
  if (auto* t = appVersion.get()) t->text = engine::Format("版本号:{0}", SysCfg::appVersion);
  // This value stays when the version file is missing or yields no manifest, so a first run shows
  // 0.0.0.
  std::string version = "0.0.0";
  try {
    const std::string path = AssetsUpdateMgr::Instance().localVersionFileUri();
    std::error_code ec;
    // The error_code overload reports a failed file query as false instead of throwing. Exceptions
    // from the path lookup or the manifest are caught below, so the label is still set.
    if (std::filesystem::is_regular_file(path, ec)) {
      if (auto manifest = Manifest::LoadFromFile(path)) version = manifest->GetVersion();
    }
  } catch (const std::exception&) {
    version = "0.0.0";
  }
  if (auto* t = resVersion.get()) t->text = engine::Format("版本:{0}", version);
}

// Sorts tasks into two displays. Only the download has a measurable speed and moves the slider;
// the others show a tip, an empty slider and the "5%" label. An unknown task is logged and then
// takes the tip display too.
void UpdatePanel::RefreshProgress(const std::string& taskName, float process, float downloadSpeed, int32_t tipNub) {
  std::string speedText;
  bool hasSpeed = false;
  if (taskName == "AssetsDecompression" || taskName == "AssetsValidation" || taskName == "AppUpdate" ||
      taskName == "AppVersionComparison") {
    ShowLoading(false);
  } else if (taskName == "AssetsVersionComparison") {
  } else if (taskName == "AssetsDownload") {
    ShowLoading(false);
    // Bytes per second become megabytes per second: 2621440 / 1048576 = 2.5. The localized text
    // supplies the wording around the number.
    speedText = engine::Format(Text("assetDownload"), downloadSpeed / 1048576.0);
    hasSpeed = true;
  } else {
    engine::Log::Error("未知的任务类型：{0}", taskName);
  }
  if (hasSpeed) {
    // The fraction becomes a percentage with two decimals, so 0.5 shows as 50.00%, while the
    // slider takes the fraction itself.
    if (auto* t = processText.get()) t->text = engine::Format("{0} {1:N2}%", speedText, process * 100.0);
    if (auto* s = processSlider.get()) s->setValue(process);
    if (auto* t = fakerTip.get()) {
      t->gameObject().SetActive(false);
      t->text = "0%";
    }
  } else {
    if (auto* t = processText.get()) t->text = ChangeTips(tipNub);
    if (auto* s = processSlider.get()) s->setValue(0.0f);
    if (auto* t = fakerTip.get()) {
      t->gameObject().SetActive(true);
      t->text = "5%";
    }
  }
}

// The number is part of the text key: 3 looks up "Tips3".
std::string UpdatePanel::ChangeTips(int32_t tipNub) {
  return SysCfg::GetValueByKey(engine::Format("Tips{0}", tipNub));
}

void UpdatePanel::RandomTips() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive, so the texts Tips1 to Tips5 must exist. Only the number changes
  // here; the text follows when Update finds the line empty or a progress event without a speed
  // arrives.
  nub = std::uniform_int_distribution<int32_t>(1, 5)(rng);
}

void UpdatePanel::ShowSlider(bool show) {
  if (auto* s = processSlider.get()) s->gameObject().SetActive(show);
}

void UpdatePanel::ShowLoading(bool isShow) {
  if (auto* l = loading.get()) l->SetActive(isShow);
}

void UpdatePanel::BeginLoadingEffect() {
  // Clearing first keeps a second opening from adding the same dots again. At most three children
  // are taken, matching the wrap after position 2 in PlayLoadingEffect.
  _points.clear();
  if (auto* l = loading.get()) {
    engine::Transform& t = l->transform();
    for (size_t i = 0; i < t.childCount() && i < 3; ++i)
      _points.emplace_back(&t.GetChild(i)->gameObject());
  }
  _pointPos = 0;
  if (Timer* timer = TimerService()) {
    engine::Ref<UpdatePanel> self(this);
    timeID = timer->SetInterval(
        [self](const std::any&) {
          // The position is passed by reference, so each one-second tick advances the panel's own
          // field.
          if (UpdatePanel* p = self.get()) p->PlayLoadingEffect(p->_points, p->_pointPos);
        },
        1.0f, 0);
  }
}

// Shows the dots up to and including pos, then advances it. Starting from 0, the ticks show one,
// two and three dots; pos is then 3, wraps to 0 and one dot shows again.
void UpdatePanel::PlayLoadingEffect(const std::vector<engine::Ref<engine::SceneObject>>& points, int32_t& pos) {
  if (pos > 2) pos = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (engine::SceneObject* dot = points[i].get()) dot->SetActive(static_cast<int32_t>(i) <= pos);
  ++pos;
}

// The sum is kept in 64-bit bytes, so large updates do not overflow, and is divided as a double
// before narrowing to float. For example, 1572864 bytes give 1.5. Null modules and modules without
// an asset list add nothing.
float UpdatePanel::CalcResourcePackageSize(const ModuleList& modules) {
  int64_t bytes = 0;
  for (const auto& module : modules) {
    if (!module) continue;
    if (auto assets = module->assets()) bytes += AssetItem::GetUpdateSize(*assets);
  }
  return static_cast<float>(static_cast<double>(bytes) / 1024.0 / 1024.0);
}

std::string UpdatePanel::GetUpdateContentUrl() {
  const engine::RuntimePlatform platform = engine::Player::Current().application().platform();
  switch (platform) {
    case engine::RuntimePlatform::IPhonePlayer: return SysCfg::IosUpdateContentUrl;
    case engine::RuntimePlatform::Android: return SysCfg::AndroidUpdateContentUrl;
    case engine::RuntimePlatform::WindowsEditor: return SysCfg::WindowsUpdateContentUrl;
    // An unlisted platform is logged and still gets the Android address, so the caller has
    // something to request.
    default:
      engine::Log::Error("不支持对应平台：{0}", std::string(engine::RuntimePlatformName(platform)));
      return SysCfg::AndroidUpdateContentUrl;
  }
}

void UpdatePanel::CacheUpdateContent() {
  const std::string url = GetUpdateContentUrl();
  if (url.empty()) {
    engine::Log::Error("请配置更新内容链接。");
    return;
  }
  NetworkUtility* net = NetworkUtility::Instance();
  if (!net) {
    engine::Log::Error("NetworkUtility is null.");
    return;
  }
  engine::Ref<UpdatePanel> self(this);
  // The reply can come before or after the confirm dialog opens. The text is stored in the panel
  // for a dialog opened later and also pushed into one that is already open, so both orders show
  // it. No reply, or a destroyed panel, changes nothing.
  net->Send(
      url, "1",
      [self](const std::optional<std::string>& reply) {
        UpdatePanel* p = self.get();
        if (!p || !reply) return;
        // Shown on the console as a short escaped excerpt, then handed back to the sender, which logs it.
        nlohmann::json doc;
        try {
          doc = engine::json::ReadOrThrow(*reply);
        } catch (const std::exception&) {
          std::fprintf(stderr, "%s\n", engine::Excerpt(*reply).c_str());
          throw;
        }
        const std::string language = SysCfg::GetValueByKey("languageType");
        // The document must be an object keyed by language, with an object for the current one.
        // The checks come before the indexing because operator[] on a non-const JSON object would
        // insert a missing key.
        if (!doc.is_object() || !doc.contains(language) || !doc[language].is_object()) {
          engine::Log::Error("请配置更新内容对应语言。");
          return;
        }
        const auto& notes = doc[language];
        // A missing field falls back to an empty string, but a field of another type makes value()
        // throw, and nothing here catches that.
        p->updateContentTile = notes.value("Title", std::string());
        p->updateContent = notes.value("Content", std::string());
        if (UIMgr* ui = UIMgr::Instance()) {
          if (auto* dialog = ui->GetUI<UpdateTipsPanel>(UpdateTipsPanel::PanelName)) dialog->SetContent(p->updateContent);
        }
      },
      "GET");
}

void UpdatePanel::DumpUpdateList(const ModuleList& modules) {
  for (const auto& module : modules) {
    if (!module) continue;
    engine::Log::Info("Updating:" + module->name());
    engine::Log::Info("========================");
    if (auto assets = module->assets()) {
      for (const auto& item : *assets) {
        if (!item) continue;
        engine::Log::Info("Action:{0}, Name:{1}.{2}, RemoteUri:{3}", AssetItem::ActionName(item->action), module->name(),
                          item->name, item->RemoteUri());
      }
    }
  }
}

void UpdatePanel::OnCheckUpdateInfo(EUpdateType updateType, bool hasUpdate, const ModuleList* updateInfo) {
  engine::Log::Info("更新检测结果，类型:{0}，是否有更新：{1}，更新数量：{2}", UpdateTypeName(updateType), hasUpdate,
                    updateInfo ? static_cast<int64_t>(updateInfo->size()) : int64_t{0});
  if (updateType == EUpdateType::Assets) {
    if (!hasUpdate) return;
    // Requested before the dialog is shown, without waiting for the answer, so a slow or failed
    // request does not hold up the player's decision.
    CacheUpdateContent();
    const ModuleList empty;
    // A null list is treated as an empty one, so the dialog still appears, with a size of 0.
    const ModuleList& modules = updateInfo ? *updateInfo : empty;
    DumpUpdateList(modules);
    ShowUpdateConfirmPanel(true, CalcResourcePackageSize(modules));
  } else if (updateType == EUpdateType::App) {
    if (hasUpdate) ShowUpdateAppPanel();
  } else {
    engine::Log::Error("未知的更新类型。");
  }
}

void UpdatePanel::OnProcess(const std::string& taskName, float process, float downloadSpeed) {
  // Passes the current tip number along, so tips change between progress events as the timer picks
  // new ones.
  RefreshProgress(taskName, process, downloadSpeed, nub);
}

void UpdatePanel::OnCompleted(ECompleteResult cr) {
  const char* name = CompleteResultName(cr);
  engine::Log::Info("更新结果：{0}", name ? std::string(name) : std::to_string(static_cast<int32_t>(cr)));
  // Network and download failures can be retried in place, while the grouped failures lead to a
  // dialog that quits. Cancelling needs no dialog, since the cancel button's handler already asks
  // the app to quit.
  switch (cr) {
    case ECompleteResult::Success: Main::StartGameMainLogic(); break;
    case ECompleteResult::NetworkError: ShowNetWorkErrorPanel(); break;
    case ECompleteResult::DownloadFailed: TryAnginPanel(); break;
    case ECompleteResult::UserCancel: break;
    case ECompleteResult::DecompressionFailed:
    case ECompleteResult::VersionComparisonFailed:
    case ECompleteResult::AppVersionComparisonFailed:
    case ECompleteResult::ValidationFailed:
    case ECompleteResult::Unknown: ShowRestartPanel(); break;
    default: engine::Log::Error("未知的更新结果类型"); break;
  }
}

// ---- Dialogs ----

void UpdatePanel::ShowUpdateConfirmPanel(bool show, float size) {
  if (!show) return;
  if (auto* t = tipContent.get()) t->text = engine::Format(Text("hasAssetUpdate"), size);
  UpdateTipsPanel::Param p;
  p.title = Text("updateContent");
  p.content = updateContent;
  p.ok = Text("update");
  p.cancel = Text("cancel");
  engine::Ref<UpdatePanel> self(this);
  p.cbOk = [self, size] {
    // On Wi-Fi the consent is recorded at once. On another connection a second dialog repeats the
    // size and asks again; it opens 0.1 s later from the timer, outside this click, and only if
    // the panel still exists. Until then no answer is recorded.
    if (NetworkUtility::IsWifi()) {
      OnOkForConfirmTip();
      return;
    }
    if (Timer* timer = TimerService()) {
      timer->SetTimeout(
          [self, size](const std::any&) {
            if (UpdatePanel* panel = self.get()) panel->ShowWifiPanel(size);
          },
          0.1f);
    }
  };
  p.cbCancel = [] { OnCancelForConfirmTip(); };
  UpdateTipsPanel::Open(p);
}

void UpdatePanel::ShowWifiPanel(float size) {
  UpdateTipsPanel::Param p;
  p.title = Text("Tips");
  p.content = engine::Format(Text("isUpdate"), size);
  p.ok = Text("update");
  p.cancel = Text("cancel");
  p.cbOk = [] { OnOkForConfirmTip(); };
  p.cbCancel = [] { OnCancelForConfirmTip(); };
  UpdateTipsPanel::Open(p);
}

// The player gets a single button and may not close the dialog, so an outdated app cannot go on to
// the asset update from here.
void UpdatePanel::ShowUpdateAppPanel() {
  UpdateTipsPanel::Param p;
  p.title = Text("Tips");
  p.content = Text("updateApp");
  p.bigOk = Text("update");
  p.cbBigOk = [] { AssetsManager::AssetsUpdate::Tasks::AppUpdate::OpenAppStore(); };
  p.forbidClose = true;
  UpdateTipsPanel::Open(p);
}

// The event handlers added in OnOpen are still in place, so the new run reports to this same panel
// without subscribing again.
void UpdatePanel::RestartUpdate() {
  // Through a zero-delay timeout, so the restart happens from the timer's frame step rather than
  // inside the dialog's click.
  if (Timer* timer = TimerService()) {
    timer->SetTimeout(
        [](const std::any&) {
          // The facade is looked up when the timeout fires, not when it is set, so no pointer is
          // held in between.
          if (AssetsMgr* assets = AssetsMgr::Instance()) assets->Startup(true, false, false);
        },
        0.0f);
  }
}

void UpdatePanel::ShowNetWorkErrorPanel() {
  UpdateTipsPanel::Param p;
  p.title = Text("netWorkErrorTitle");
  p.content = Text("netWorkError");
  p.bigOk = Text("confirm");
  engine::Ref<UpdatePanel> self(this);
  // The dialog may outlive this panel, so the button checks the reference and does nothing once
  // the panel is gone.
  p.cbBigOk = [self] {
    if (UpdatePanel* panel = self.get()) panel->RestartUpdate();
  };
  UpdateTipsPanel::Open(p);
}

void UpdatePanel::TryAnginPanel() {
  UpdateTipsPanel::Param p;
  p.title = Text("Tips");
  p.content = Text("downloadFailed");
  p.bigOk = Text("tryAgain");
  engine::Ref<UpdatePanel> self(this);
  p.cbBigOk = [self] {
    if (UpdatePanel* panel = self.get()) panel->RestartUpdate();
  };
  UpdateTipsPanel::Open(p);
}

void UpdatePanel::ShowRestartPanel() {
  UpdateTipsPanel::Param p;
  p.title = Text("updateFailed");
  p.content = Text("restart");
  p.bigOk = Text("restartT");
  // Needs no panel reference: the button ends the app and does not start another update run.
  p.cbBigOk = [] { Main::Quit(); };
  UpdateTipsPanel::Open(p);
}

// Only records the decision on the shared manager; no download is started from here.
void UpdatePanel::OnOkForConfirmTip() { AssetsUpdateMgr::Instance().userAction = EUserAction::Update; }

void UpdatePanel::OnCancelForConfirmTip() {
  // The answer is recorded before quitting, so the update manager already holds the cancellation
  // while the app shuts down.
  AssetsUpdateMgr::Instance().userAction = EUserAction::Cancel;
  Main::Quit();
}

// Affects only the running player's preferences; the panel's own fields and timers stay as they
// are.
void UpdatePanel::Clear() { engine::Player::Current().preferences().DeleteKey("IsDecompression"); }
