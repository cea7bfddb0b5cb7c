// The UI manager: owns the screen-space UI. It builds the UI root (camera, event system, canvas,
// block panel) on first use, keeps the registry of panels, loads panel templates from the
// built-in resources or from content bundles, instantiates panels under the canvas, keeps the
// open panels on a stack whose order decides their sorting orders, plays open and close
// animations, notifies the panels' controllers (LuaUIBase) of their lifecycle and routes
// messages to open panels. While a panel is being loaded, opened or closed, a transparent
// full-screen block panel above everything swallows input.
//
// Sorting orders (each panel's own canvas, sorting layer "UI"): the stack entry at position i
// (0 = bottom) has 2*i+2; a pinned entry (isSpecialUI) keeps 20; the block panel has 2*n+2
// while raised (n = stack size) and 0, inactive, while lowered.
//
// Failures are logged (the texts are the system's own) and never thrown, except the registry
// lookup of SetTopPanel.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "ui/UICanvasSettings.h"
#include "ui/UICfg.h"

namespace engine {
class AnimationClip;
class Camera;
class Canvas;
class ObjectTemplate;
class SceneObject;
}  // namespace engine

class UIMgr : public engine::Component {
  QM_COMPONENT(UIMgr)

 public:
  using TemplateCallback = std::function<void(std::shared_ptr<engine::ObjectTemplate>)>;
  using ClipCallback = std::function<void(std::shared_ptr<engine::AnimationClip>)>;
  using PanelCallback = std::function<void(engine::SceneObject*)>;

  static constexpr const char* UILayerName = UICanvasSettings::LayerName;
  static constexpr const char* UIRootName = "UI Root";
  static constexpr const char* EventSystemName = "EventSystem";
  static constexpr const char* CanvasName = "Canvas";
  static constexpr const char* UICameraName = "Camera";
  static constexpr const char* BlockPanelName = "__BlockPanel_UIMgr";
  static constexpr int SpecialUIOrder = 20;

  // Canvas scaler settings, read when the UI root's canvas is built (per running player).
  static int& ReferenceResolutionWith();
  static int& ReferenceResolutionHeight();
  static float& MatchWidthOrHeight();

  // Handlers taking a panel or clip name; scripts add and remove them, the manager never raises
  // them.
  static engine::Event<const std::string&>& LoaderUI();
  static engine::Event<const std::string&>& LoaderAnimation();

  // The current manager (null when there is none) and the UI root, built by the first Open.
  static UIMgr* Instance();
  static engine::SceneObject* UIRoot();
  static engine::Camera* UICamera();
  static engine::Canvas* UICanvas();
  static engine::SceneObject* BlockPanel();

  // Registry.
  void AddUIToCache(const std::shared_ptr<UICfg>& uiCfg);
  void RemoveUIFromCache(const std::string& name);
  std::shared_ptr<UICfg> GetCacheUI(const std::string& name) const;
  // Pre-loads every registered entry's template; onProgress gets loaded/total after each entry,
  // onCompleted runs once all have reported. Both may be empty; an empty registry calls neither.
  void Load(std::function<void()> onCompleted, std::function<void(float)> onProgress);
  void UnLoad(bool clearInstance);

  // Stack queries.
  std::shared_ptr<UICfg> GetTopUI() const;
  engine::SceneObject* GetUI(const std::string& name) const;
  template <class T>
  T* GetUI(const std::string& name) const {
    engine::SceneObject* go = GetUI(name);
    return go ? go->GetComponent<T>() : nullptr;
  }
  bool IsOpen(const std::string& name) const;

  // Opening, closing, ordering, messages. `hideSecondaryUI` is accepted and has no effect.
  void Open(const std::string& name, std::any param = {}, bool hideSecondaryUI = false, PanelCallback callback = {});
  void Close(const std::string& name);
  void Close() { CloseTop(); }
  void CloseTop();
  // Retired: only logs.
  void CloseAll(bool retainBottomUI);
  void BringToFront(const std::string& name);
  // Pins a registered panel at order 20 for the rest of the entry's life. An unregistered name
  // throws std::out_of_range.
  void SetTopPanel(const std::string& name);
  // OnMessage on every stacked panel, top first; stops at the first broken entry.
  void SendMsg(const std::string& msgName, const std::any& msgData);
  // Plays "Clip" or "Node/Path|Clip" on a panel object and calls `callback` (with the object, or
  // with nothing when the clip is missing) once the clip's length of game time has passed.
  void PlayAnimation(engine::SceneObject* go, const std::string& aniDesc, PanelCallback callback);

  // Root builders.
  static void CreateDefaultUIRoot();
  static engine::Canvas* CreateDefaultCanvas(engine::SceneObject* uiRoot, engine::Camera* canvasCamera);
  static engine::SceneObject* CreateBlockPanel(engine::SceneObject* parent);

  // Template loaders: built-in "UIPrefab/<name>" (answers before returning) or the bundle
  // "ui/uiprefab/<lower-case name>.ab" through the assets facade (answers in a later frame).
  static void LoadUI(const std::string& name, TemplateCallback cb, LoadSource ls);
  static void LoadUISubPanel(const std::string& name, TemplateCallback cb);
  static void LoadUIAnimation(const std::string& name, ClipCallback cb);

  // The registry in registration order and the stack, bottom first.
  const std::vector<std::shared_ptr<UICfg>>& uiCacheList() const { return _uiCacheList; }
  const std::vector<std::shared_ptr<UICfg>>& uiStack() const { return _uiStack; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void AddUIToCanvas(const std::shared_ptr<UICfg>& cfg, PanelCallback cb);
  void OnPanelAdded(const std::shared_ptr<UICfg>& cfg, engine::SceneObject* go, const std::any& param,
                    const PanelCallback& callback);
  void CompleteOpen(const std::shared_ptr<UICfg>& cfg);
  void FinishClose(const std::shared_ptr<UICfg>& cfg);
  void RemoveUIFromCanvas(const std::shared_ptr<UICfg>& cfg);
  void AdjustDisplayOrder();
  bool InStack(const std::string& name) const;
  void BlockPanelToTop();
  void BlockPanelToBottom();
  static bool RootComplete();

  std::vector<std::shared_ptr<UICfg>> _uiCacheList;
  std::vector<std::shared_ptr<UICfg>> _uiStack;
};
