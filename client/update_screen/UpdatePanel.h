// The first screen of the app. On opening it starts the content update through the assets
// facade, listens to the facade's three update events, shows the progress, rotating tips and
// the app and content versions, asks the player through the update tips dialog whenever the
// update needs a decision, and starts the game when the update succeeds.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/UpdateEnums.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "lua/behaviours/LuaUIBase.h"

namespace engine {
class SceneObject;
class Slider;
class Text;
}  // namespace engine

class UpdatePanel : public LuaUIBase {
  QM_COMPONENT(UpdatePanel)

 public:
  using ModuleList = AssetsManager::AssetsUpdate::AssetsUpdateMgr::ModuleList;

  static constexpr const char* PanelName = "UpdatePanel";

  // Scene elements of the panel's template.
  engine::Ref<engine::Slider> processSlider;
  engine::Ref<engine::Text> processText;
  engine::Ref<engine::Text> fakerTip;
  engine::Ref<engine::Text> tipContent;
  engine::Ref<engine::Text> appVersion;
  engine::Ref<engine::Text> resVersion;
  engine::Ref<engine::SceneObject> loading;

  std::string updateContentTile;
  std::string updateContent;
  int32_t nub = 1;
  int64_t timeID = 0;
  int64_t tipTimeID = 0;

  void OnOpen(const std::any& param) override;
  void OnClose() override;

  void Refresh();
  void RefreshProgress(const std::string& taskName, float process, float downloadSpeed, int32_t nub);
  static std::string ChangeTips(int32_t nub);
  void RandomTips();
  void ShowSlider(bool show);
  void ShowLoading(bool isShow);
  void BeginLoadingEffect();
  void PlayLoadingEffect(const std::vector<engine::Ref<engine::SceneObject>>& points, int32_t& pos);
  static float CalcResourcePackageSize(const ModuleList& modules);
  void CacheUpdateContent();
  static std::string GetUpdateContentUrl();
  static void DumpUpdateList(const ModuleList& modules);

  void ShowUpdateConfirmPanel(bool show, float size);
  void ShowWifiPanel(float size);
  void ShowUpdateAppPanel();
  void ShowNetWorkErrorPanel();
  void TryAnginPanel();
  void ShowRestartPanel();

  static void OnOkForConfirmTip();
  static void OnCancelForConfirmTip();
  // Deletes the first-run flag; nothing in the update flow calls it.
  static void Clear();

  // The facade's events, as the panel hears them.
  void OnCheckUpdateInfo(AssetsManager::AssetsUpdate::EUpdateType updateType, bool hasUpdate,
                         const ModuleList* updateInfo);
  void OnProcess(const std::string& taskName, float process, float downloadSpeed);
  void OnCompleted(AssetsManager::AssetsUpdate::ECompleteResult cr);

  // The waiting animation's dots and position (the dots are the first three children of
  // `loading`).
  const std::vector<engine::Ref<engine::SceneObject>>& loadingPoints() const { return _points; }
  int32_t loadingPosition() const { return _pointPos; }
  void setLoadingPosition(int32_t pos) { _pointPos = pos; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void RestartUpdate();
  void Unsubscribe();

  std::vector<engine::Ref<engine::SceneObject>> _points;
  int32_t _pointPos = 0;
  uint64_t _checkToken = 0, _processToken = 0, _completedToken = 0;
};
