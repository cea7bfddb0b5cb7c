/*
 * Opens, orders and closes named UI panels under one shared canvas, with an input-blocking panel
 * raised over the stack while a transition runs. Open builds the root if needed, obtains the
 * panel's template and attaches an instance; OnPanelAdded puts it on _uiStack and runs its script,
 * and CompleteOpen shows it and lowers the blocker. Close goes the other way and ends in
 * FinishClose. The position in _uiStack decides the sorting order, so a change to the stack is
 * followed by AdjustDisplayOrder. Loads and animations finish through callbacks, which test their
 * references again before use.
 */
#include "ui/UIMgr.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "AssetsManager/AssetsMgr.h"
#include "engine/assets/BuiltInTemplates.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layers.h"
#include "engine/world/Camera.h"
#include "lua/behaviours/LuaUIBase.h"
#include "ui/UITools.h"

using engine::Log;
using engine::SceneObject;

namespace {

// The manager's process-wide state: settings, the UI root and the current manager.
struct UIMgrState {
  engine::Event<const std::string&> loaderUI;
  engine::Event<const std::string&> loaderAnimation;
  // These references can turn null while the state lives on, so code that reads them tests the
  // result of get() first.
  engine::Ref<UIMgr> instance;
  engine::Ref<SceneObject> uiRoot;
  engine::Ref<engine::Camera> uiCamera;
  engine::Ref<engine::Canvas> uiCanvas;
  engine::Ref<SceneObject> blockPanel;
};

// The state is fetched from the current player on each call instead of sitting in a global, so the
// root and manager found here belong to that player.
UIMgrState& State() { return engine::Player::Current().state().Get<UIMgrState>(); }

const char* What(const std::exception& e) { return e.what(); }

// Accepts null so that callers can pass the result of a reference's get() straight in; null then
// means either no object or no controller on it.
LuaUIBase* ControllerOf(const SceneObject* go) { return go ? go->GetComponent<LuaUIBase>() : nullptr; }

int UILayer() { return engine::LayerMask::NameToLayer(UIMgr::UILayerName); }

// Applies a sorting order to an object's canvas; its local z goes to 0.
void SetOrder(SceneObject* go, int order) {
  if (!go) {
    Log::Error("panelGo 是空。");
    return;
  }
  // An object without a Canvas still has its z reset; it just takes no order.
  if (auto* canvas = go->GetComponent<engine::Canvas>()) canvas->sortingOrder = order;
  go->transform().localPosition.z = 0.0f;
}

// A panel's own canvas: drawn and hit-tested as a group of its own on the "UI" sorting layer.
void ApplyPanelCanvas(SceneObject& go) {
  // May run repeatedly on the same object, since components are added only when missing.
  // overrideSorting is what gives a nested canvas an order of its own; without it the numbers from
  // SetOrder would not separate the panels.
  auto* canvas = UITools::AddMissingComponent<engine::Canvas>(go);
  canvas->overrideSorting = true;
  canvas->sortingLayerName = UIMgr::UILayerName;
  UITools::AddMissingComponent<engine::GraphicRaycaster>(go);
}

// Fills the parent's rectangle.
void StretchFullScreen(SceneObject& go) {
  engine::RectTransform& rt = go.EnsureRectTransform();
  using Edge = engine::RectTransform::Edge;
  rt.setPivot(glm::vec2(0.5f));
  rt.localPosition = glm::vec3(0.0f);
  rt.localScale = glm::vec3(1.0f);
  rt.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  // The four edges are set to zero inset and zero size first, and the anchors are spread from 0 to
  // 1 last, so that the rectangle ends up spanning its parent and follows the parent's size.
  for (Edge edge : {Edge::Top, Edge::Bottom, Edge::Left, Edge::Right}) rt.SetInsetAndSizeFromParentEdge(edge, 0.0f, 0.0f);
  rt.setAnchorMin(glm::vec2(0.0f));
  rt.setAnchorMax(glm::vec2(1.0f));
}

SceneObject* CanvasObject() {
  engine::Canvas* canvas = UIMgr::UICanvas();
  return canvas ? &canvas->gameObject() : nullptr;
}

}  // namespace

// This and the next two return references into the current canvas settings, so assigning to the
// result changes the setting itself.
int& UIMgr::ReferenceResolutionWith() { return UICanvasSettings::Current().referenceWidth; }
int& UIMgr::ReferenceResolutionHeight() { return UICanvasSettings::Current().referenceHeight; }
float& UIMgr::MatchWidthOrHeight() { return UICanvasSettings::Current().matchWidthOrHeight; }
engine::Event<const std::string&>& UIMgr::LoaderUI() { return State().loaderUI; }
engine::Event<const std::string&>& UIMgr::LoaderAnimation() { return State().loaderAnimation; }
UIMgr* UIMgr::Instance() { return State().instance.get(); }
SceneObject* UIMgr::UIRoot() { return State().uiRoot.get(); }
engine::Camera* UIMgr::UICamera() { return State().uiCamera.get(); }
engine::Canvas* UIMgr::UICanvas() { return State().uiCanvas.get(); }
SceneObject* UIMgr::BlockPanel() { return State().blockPanel.get(); }

// The manager that wakes last wins: an earlier one is destroyed at once, and only then is the
// reference pointed at this one, so the earlier one's OnDestroy cannot clear the new entry.
void UIMgr::Awake() {
  UIMgrState& s = State();
  if (UIMgr* other = s.instance.get(); other && other != this) {
    player().DestroyImmediate(other);
    Log::Error("Don't exist multiple UIMgr!");
  }
  s.instance = engine::Ref<UIMgr>(this);
}

void UIMgr::OnDestroy() {
  UIMgrState& s = State();
  // A manager that has already been replaced must leave its successor's reference alone, hence the
  // comparison with this.
  if (s.instance.get() == this || !s.instance) s.instance.reset();
}

// ---- Root ----

bool UIMgr::RootComplete() { return UIRoot() && UICamera() && UICanvas(); }

// Builds the root, camera, event system, canvas and blocker in that order, because the canvas
// needs the root and camera, and the blocker needs the canvas. The shared references are stored
// only at the end, so RootComplete does not turn true through a half-built tree.
void UIMgr::CreateDefaultUIRoot() {
  engine::Player& player = engine::Player::Current();
  const int layer = UILayer();
  std::shared_ptr<SceneObject> root = SceneObject::Create(UIRootName);
  player.DontDestroyOnLoad(*root);
  root->transform().setPosition(glm::vec3(100.0f, 100.0f, 0.0f));
  root->setLayer(layer);

  std::shared_ptr<SceneObject> cameraGo = SceneObject::Create(UICameraName);
  cameraGo->SetParent(root.get(), false);
  cameraGo->setLayer(layer);
  auto* camera = cameraGo->AddComponent<engine::Camera>();
  camera->orthographic = true;
  // One bit per layer: were the UI layer number 5, the mask would be 1 << 5 = 32 and the camera
  // would draw that layer alone.
  camera->cullingMask = 1 << layer;
  camera->clearFlags = engine::Camera::ClearFlags::Depth;
  camera->depth = 99.0f;
  camera->nearClipPlane = 0.3f;
  camera->farClipPlane = 1000.0f;

  std::shared_ptr<SceneObject> events = SceneObject::Create(EventSystemName);
  events->SetParent(root.get(), false);
  events->setLayer(layer);
  auto* eventSystem = UITools::AddMissingComponent<engine::EventSystem>(*events);
  eventSystem->sendNavigationEvents = true;
  eventSystem->pixelDragThreshold = 5;

  engine::Canvas* canvas = CreateDefaultCanvas(root.get(), camera);
  // A failed canvas leaves the blocker null as well; RootComplete then stays false because it
  // requires the canvas.
  SceneObject* block = canvas ? CreateBlockPanel(&canvas->gameObject()) : nullptr;

  UIMgrState& s = State();
  s.blockPanel = engine::Ref<SceneObject>(block);
  s.uiRoot = engine::Ref<SceneObject>(root);
  s.uiCamera = engine::Ref<engine::Camera>(camera);
  s.uiCanvas = engine::Ref<engine::Canvas>(canvas);
}

engine::Canvas* UIMgr::CreateDefaultCanvas(SceneObject* uiRoot, engine::Camera* canvasCamera) {
  if (!uiRoot) {
    Log::Error("uiRoot is null.");
    return nullptr;
  }
  if (!canvasCamera) {
    Log::Error("canvasCamera is null.");
    return nullptr;
  }
  // The root is recognised by its name, so it must be named before this call, as
  // CreateDefaultUIRoot does when it creates the object.
  if (uiRoot->name() != UIRootName) {
    Log::Error("Creating canvas must be UI Root");
    return nullptr;
  }
  SceneObject* go = UITools::AddChild(uiRoot);
  go->setName(CanvasName);
  UITools::InitDefaultParamForCanvas(go, canvasCamera);
  return go->GetComponent<engine::Canvas>();
}

SceneObject* UIMgr::CreateBlockPanel(SceneObject* parent) {
  if (!parent) {
    Log::Error("parent is null.");
    return nullptr;
  }
  SceneObject* block = UITools::AddChild(parent);
  block->setName(BlockPanelName);
  block->AddComponent<engine::BlockInputEvents>();  // fully transparent
  ApplyPanelCanvas(*block);
  StretchFullScreen(*block);
  // Order 0 lies below the first stacked panel, whose order is 2.
  SetOrder(block, 0);
  return block;
}

// ---- Registry ----

void UIMgr::AddUIToCache(const std::shared_ptr<UICfg>& uiCfg) {
  if (!uiCfg) {
    Log::Error("uiCfg is null.");
    return;
  }
  // The name is the key of the registry. Refusing a second entry with the same name lets the other
  // methods search by name and take the match as the only one.
  for (const auto& e : _uiCacheList) {
    if (e->name == uiCfg->name) {
      Log::Error("ui is exist.");
      return;
    }
  }
  _uiCacheList.push_back(uiCfg);
}

void UIMgr::RemoveUIFromCache(const std::string& name) {
  if (name.empty()) {
    Log::Error("name is empty.");
    return;
  }
  auto it = std::find_if(_uiCacheList.begin(), _uiCacheList.end(), [&](const auto& e) { return e->name == name; });
  if (it == _uiCacheList.end()) return;
  // This copy keeps the entry alive through UnLoad and the erase. The position is searched for
  // again afterwards, so the iterator is not relied on across the UnLoad call.
  std::shared_ptr<UICfg> entry = *it;
  entry->UnLoad(false);
  _uiCacheList.erase(std::find(_uiCacheList.begin(), _uiCacheList.end(), entry));
}

std::shared_ptr<UICfg> UIMgr::GetCacheUI(const std::string& name) const {
  if (name.empty()) {
    Log::Error("name is empty.");
    return nullptr;
  }
  for (const auto& e : _uiCacheList)
    if (e->name == name) return e;
  return nullptr;
}

void UIMgr::Load(std::function<void()> onCompleted, std::function<void(float)> onProgress) {
  struct Count {
    size_t total = 0;
    size_t loaded = 0;
  };
  // Each entry receives its own copy of the handler, so the counters are shared through a pointer.
  // Answers may also arrive after this method has returned, when its locals are gone.
  auto count = std::make_shared<Count>();
  count->total = _uiCacheList.size();
  auto handler = [count, onCompleted = std::move(onCompleted),
                  onProgress = std::move(onProgress)](const std::shared_ptr<engine::ObjectTemplate>&) {
    ++count->loaded;
    // Progress counts answers, not successes: a failed or non-cached entry that answers with
    // nothing still advances it. With four entries, the second answer reports 2 / 4 = 0.5. An
    // exception from the callback is logged, so it cannot keep onCompleted from running.
    if (onProgress) {
      try {
        onProgress(static_cast<float>(static_cast<double>(count->loaded) / static_cast<double>(count->total)));
      } catch (const std::exception& e) {
        Log::Error("记载UI资源错误：{0}", What(e));
      }
    }
    if (onCompleted && count->loaded >= count->total) onCompleted();
  };
  // Entries registered while loading are not part of this round.
  const auto entries = _uiCacheList;
  for (const auto& e : entries) e->Load(handler);
}

void UIMgr::UnLoad(bool clearInstance) {
  const auto entries = _uiCacheList;
  for (const auto& e : entries) e->UnLoad(clearInstance);
}

// ---- Queries ----

std::shared_ptr<UICfg> UIMgr::GetTopUI() const { return _uiStack.empty() ? nullptr : _uiStack.back(); }

SceneObject* UIMgr::GetUI(const std::string& name) const {
  // Searches from the top of the stack down. The result can be null for a name that is on the
  // stack, when its instance is gone.
  for (auto it = _uiStack.rbegin(); it != _uiStack.rend(); ++it)
    if ((*it)->name == name) return (*it)->instance.get();
  return nullptr;
}

// Stricter than InStack: a live instance is required, not just an entry on the stack.
bool UIMgr::IsOpen(const std::string& name) const { return GetUI(name) != nullptr; }

bool UIMgr::InStack(const std::string& name) const {
  return std::any_of(_uiStack.begin(), _uiStack.end(), [&](const auto& e) { return e->name == name; });
}

// ---- Template loading ----

namespace {

// The checks every load starts with: without a callback the load is logged and dropped; an empty
// name is logged and answered with nothing. Whether the load goes on.
template <class Callback>
bool LoadArgumentsOk(const std::string& name, Callback& cb) {
  // The callback is tested before the name because the empty-name branch has to call it.
  if (!cb) {
    Log::Error("cb is null.");
    return false;
  }
  if (name.empty()) {
    Log::Error("name is empty.");
    cb(nullptr);
    return false;
  }
  return true;
}

// One asset of type T from a UI bundle, handed to `cb` (null when it cannot be had).
template <class T, class Callback>
void LoadFromUIBundle(const std::string& bundle, const std::string& name, Callback cb, bool unloadAssetBundle) {
  if (!LoadArgumentsOk(name, cb)) return;
  AssetsManager::AssetsMgr* assets = AssetsManager::AssetsMgr::Instance();
  if (!assets) {
    cb(nullptr);
    return;
  }
  assets->LoadAssetAsync(
      bundle, name, [cb = std::move(cb)](const std::string&, const engine::Asset& asset) { cb(asset.As<T>()); },
      unloadAssetBundle);
}

}  // namespace

void UIMgr::LoadUI(const std::string& name, TemplateCallback cb, LoadSource ls) {
  if (!LoadArgumentsOk(name, cb)) return;
  // Built-in templates are looked up with the name's case kept, bundle templates with it lowered.
  // For "LoginPanel" the first path is "UIPrefab/LoginPanel", while the second uses bundle
  // "ui/uiprefab/loginpanel.ab" and asset "loginpanel".
  switch (ls) {
    case LoadSource::Resources:
      cb(engine::BuiltInTemplates::Load(engine::Player::Current(), engine::Format("UIPrefab/{0}", name)));
      return;
    case LoadSource::AssetBundle: {
      std::string lower = name;
      // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
      // values other than EOF, which a plain char can hold for non-ASCII bytes.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      LoadFromUIBundle<engine::ObjectTemplate>(engine::Format("ui/uiprefab/{0}.ab", lower), lower, std::move(cb), false);
      return;
    }
  }
  Log::Error("未知的加载类型！");
}

void UIMgr::LoadUISubPanel(const std::string& name, TemplateCallback cb) {
  LoadFromUIBundle<engine::ObjectTemplate>("ui/uisubpanel.ab", name, std::move(cb), true);
}

void UIMgr::LoadUIAnimation(const std::string& name, ClipCallback cb) {
  LoadFromUIBundle<engine::AnimationClip>("ui/uianimation.ab", name, std::move(cb), false);
}

// ---- Opening ----

void UIMgr::Open(const std::string& name, std::any param, bool /*hideSecondaryUI*/, PanelCallback callback) {
  // The root is built on the first open, and it must exist before BlockPanelToTop and
  // AddUIToCanvas, which both look up objects inside it.
  if (!RootComplete()) CreateDefaultUIRoot();
  std::shared_ptr<UICfg> cfg;
  for (const auto& e : _uiCacheList)
    if (e->name == name) cfg = e;
  if (!cfg) {
    Log::Error("Don't found any UI of {0},Please call AddUI.", name);
    return;
  }
  try {
    // The blocker goes up before loading starts, since a bundle template may arrive in a later
    // frame. From here on, each way out has to lower it again: OnPanelAdded on its error paths,
    // CompleteOpen on success, or the catch below.
    BlockPanelToTop();
    engine::Ref<UIMgr> self(this);
    AddUIToCanvas(cfg, [self, cfg, param = std::move(param), callback = std::move(callback)](SceneObject* go) {
      // The callback can outlive the manager, so the manager is held by reference and tested,
      // while cfg is kept alive by its shared pointer.
      if (UIMgr* mgr = self.get()) mgr->OnPanelAdded(cfg, go, param, callback);
    });
  } catch (const std::exception& e) {
    BlockPanelToBottom();
    Log::Error("AddUIToCanvas error:{0}", What(e));
  }
}

void UIMgr::AddUIToCanvas(const std::shared_ptr<UICfg>& cfg, PanelCallback cb) {
  if (!cb) {
    Log::Error("AddUIToCanvas cb is null.");
    return;
  }
  SceneObject* canvasGo = CanvasObject();
  // Panels are children of the canvas named after their entry, so a child with this name means the
  // panel is already there. The null answer lets OnPanelAdded lower the blocker.
  if (canvasGo && canvasGo->Find(cfg->name)) {
    Log::Error("There be same ui {0} in UIRoot.", cfg->name);
    cb(nullptr);
    return;
  }
  auto arrived = [cfg, cb](std::shared_ptr<engine::ObjectTemplate> tpl) {
    if (!tpl) {
      Log::Error("Loading ui is failed of " + cfg->name);
      cb(nullptr);
      return;
    }
    // Made inactive: the panel's components are created (its script runs and sees "Awake")
    // but enabled only once the panel is shown, after "OnOpen".
    std::shared_ptr<SceneObject> instance = tpl->InstantiateDetached();
    if (!instance) {
      Log::Error("Loading ui is failed of " + cfg->name);
      cb(nullptr);
      return;
    }
    instance->SetActive(false);
    // The canvas is looked up again instead of reusing canvasGo, because this code may run frames
    // later. The object is deactivated before it is attached, so it does not show before OnOpen
    // has run.
    instance->SetParent(CanvasObject(), false);
    instance->WakeInactive();
    instance->setName(cfg->name);
    ApplyPanelCanvas(*instance);
    StretchFullScreen(*instance);
    cfg->instance = engine::Ref<SceneObject>(instance);
    cb(instance.get());
  };
  // A non-cached entry must bypass UICfg::Load, which answers such entries with nothing.
  if (cfg->isCacheAsset)
    cfg->Load(arrived);
  else
    LoadUI(cfg->name, arrived, cfg->loadSource);
}

void UIMgr::OnPanelAdded(const std::shared_ptr<UICfg>& cfg, SceneObject* go, const std::any& param,
                         const PanelCallback& callback) {
  try {
    // Checked before go, because opening a panel that is already on the stack arrives here with a
    // null object and counts as information, not as an error.
    if (InStack(cfg->name)) {
      BlockPanelToBottom();
      Log::Info("Exist same UI of {0} in UIStack.", cfg->name);
      return;
    }
    if (!go) {
      BlockPanelToBottom();
      Log::Error("Don't add ui to UIRoot.");
      return;
    }
    if (go->layer() != UILayer()) Log::Error("Not in layer of UI.");
    LuaUIBase* controller = ControllerOf(go);
    if (!controller) {
      BlockPanelToBottom();
      RemoveUIFromCanvas(cfg);
      Log::Error("Missing component of LuaUIBase.");
      return;
    }
    // The entry is pushed and ordered before OnOpen, so the script already finds its panel on the
    // stack. An exception from OnOpen or the callback is only logged, and the panel is still
    // shown.
    _uiStack.push_back(cfg);
    AdjustDisplayOrder();
    try {
      controller->OnOpen(param);
      if (callback) callback(go);
    } catch (const std::exception& e) {
      Log::Error("panel of {0} is error。{1}", cfg->name, What(e));
    }
    if (cfg->openAni.empty()) {
      CompleteOpen(cfg);
      if (SceneObject* shown = cfg->instance.get()) ApplyPanelCanvas(*shown);
      return;
    }
    engine::Ref<LuaUIBase> ctrl(controller);
    engine::Ref<UIMgr> self(this);
    // PlayAnimation calls back with null when the clip cannot be loaded. The argument is ignored
    // here, so CompleteOpen still shows the panel and lowers the blocker without an animation.
    PlayAnimation(go, cfg->openAni, [self, cfg, ctrl](SceneObject*) {
      UIMgr* mgr = self.get();
      if (!mgr) return;
      try {
        if (LuaUIBase* c = ctrl.get()) c->OnAfterPlayOpenAnimation();
      } catch (const std::exception& e) {
        Log::Error("执行OnAfterPlayOpenAnimation函数时有异常：{0}", What(e));
      }
      mgr->CompleteOpen(cfg);
    });
  } catch (const std::exception& e) {
    BlockPanelToBottom();
    Log::Error("add panel of {0} is error。{1}", cfg->name, What(e));
  }
}

void UIMgr::CompleteOpen(const std::shared_ptr<UICfg>& cfg) {
  if (cfg) {
    try {
      SceneObject* go = cfg->instance.get();
      // Without an opening animation the panel is still inactive here; otherwise PlayAnimation has
      // normally activated it already.
      if (go && !go->activeSelf()) go->SetActive(true);
      // Tells the panel directly under the top one that it has been covered. With the stack [A, B]
      // after opening B, index 2 - 2 = 0 selects A, which receives B's type and name.
      if (_uiStack.size() >= 2) {
        const std::shared_ptr<UICfg>& below = _uiStack[_uiStack.size() - 2];
        SceneObject* belowGo = below ? below->instance.get() : nullptr;
        if (!belowGo) {
          Log::Error("Don't instance object.");
        } else if (LuaUIBase* c = ControllerOf(belowGo)) {
          c->OnBecomeSecondaryUI(cfg->type, cfg->name);
        } else {
          Log::Error("Missing component of LuaUIBase.");
        }
      }
    } catch (const std::exception& e) {
      Log::Error("打开UI{0}结束后异常：{1}", cfg->name, What(e));
    }
  }
  // Reached for a null cfg and after a caught exception too, so a failed completion does not leave
  // input blocked.
  BlockPanelToBottom();
}

// ---- Closing ----

void UIMgr::CloseTop() {
  // The name is passed as a reference into the entry itself. Close stays valid after removing that
  // entry because its copy of the stack still owns it.
  if (!_uiStack.empty()) Close(_uiStack.back()->name);
}

void UIMgr::Close(const std::string& name) {
  if (_uiStack.empty()) return;
  if (!IsOpen(name)) {
    Log::Error("UI {0}没有打开不能关闭~", name);
    return;
  }
  // Finishing a close changes the stack: walk a copy.
  const auto stack = _uiStack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const std::shared_ptr<UICfg>& entry = *it;
    if (entry->name != name) continue;
    SceneObject* go = entry->instance.get();
    if (!go) continue;
    LuaUIBase* controller = ControllerOf(go);
    if (!controller) {
      Log::Error("Missing component of LuaUIBase.");
      continue;
    }
    BlockPanelToTop();
    // Without a closing animation OnBeforePlayCloseAnimation is skipped and the close finishes
    // within this call; otherwise FinishClose runs from the animation's callback.
    if (entry->closeAni.empty()) {
      FinishClose(entry);
      continue;
    }
    try {
      controller->OnBeforePlayCloseAnimation();
    } catch (const std::exception& e) {
      Log::Error("关闭UI {0} 调用OnBeforePlayCloseAnimation时异常：{1}", name, What(e));
    }
    engine::Ref<UIMgr> self(this);
    PlayAnimation(entry->instance.get(), entry->closeAni, [self, entry](SceneObject*) {
      if (UIMgr* mgr = self.get()) mgr->FinishClose(entry);
    });
  }
}

// Final step of a close, with or without an animation. The instance may have vanished while the
// animation played; that is logged, and the blocker is lowered all the same.
void UIMgr::FinishClose(const std::shared_ptr<UICfg>& cfg) {
  SceneObject* go = cfg ? cfg->instance.get() : nullptr;
  LuaUIBase* controller = ControllerOf(go);
  if (!go) {
    Log::Error("uiCfg or uiCfg.instance is null");
  } else if (controller) {
    try {
      cfg->state = UIState::Closed;
      // A failing OnClose must not leave the panel stuck open (every later Close would fail the
      // same way): the error is logged and the close goes on.
      try {
        controller->OnClose();
      } catch (const std::exception& e) {
        Log::Error("关闭UI {0}，时出现异常：{1}", cfg->name, What(e));
      }
      // The instance is destroyed, then the entry leaves the stack, and only then are orders
      // assigned, since AdjustDisplayOrder would otherwise meet an entry without an instance.
      // Closing B in [A, B, C] moves C from index 2 to 1, so its order drops from 6 to 4.
      RemoveUIFromCanvas(cfg);
      std::erase_if(_uiStack, [&](const std::shared_ptr<UICfg>& e) { return e->name == cfg->name; });
      AdjustDisplayOrder();
      engine::AssetBundle::UnloadUnusedAssets();  // what only the closed panel used
      if (!_uiStack.empty()) {
        // The shared copy keeps the entry valid even if the script called below changes the stack.
        // The notice goes to whichever panel is now last.
        const std::shared_ptr<UICfg> top = _uiStack.back();
        SceneObject* topGo = top ? top->instance.get() : nullptr;
        if (!topGo) {
          Log::Error("Don't instance object.");
        } else if (LuaUIBase* c = ControllerOf(topGo)) {
          c->OnBecomeTopUI(top->type);
        } else {
          Log::Error("Missing component of LuaUIBase.");
        }
      }
    } catch (const std::exception& e) {
      Log::Error("关闭UI {0}，时出现异常：{1}", cfg->name, What(e));
    }
  }
  BlockPanelToBottom();
}

// Works through the registry entry of the same name and does nothing when the canvas has no such
// child. Resetting the reference makes GetUI and IsOpen treat the panel as closed even before its
// entry leaves the stack.
void UIMgr::RemoveUIFromCanvas(const std::shared_ptr<UICfg>& cfg) {
  SceneObject* canvasGo = CanvasObject();
  if (!canvasGo || !canvasGo->Find(cfg->name)) return;
  std::shared_ptr<UICfg> registered;
  for (const auto& e : _uiCacheList)
    if (e->name == cfg->name) registered = e;
  if (!registered || !registered->instance) return;
  UITools::Destroy(registered->instance.get());
  registered->instance.reset();
}

void UIMgr::CloseAll(bool /*retainBottomUI*/) { Log::Error("弃用了"); }

// ---- Ordering ----

void UIMgr::AdjustDisplayOrder() {
  if (!RootComplete()) {
    Log::Error("Missing UIRoot or camera.");
    return;
  }
  if (_uiStack.empty()) return;
  // A pinned entry keeps its fixed order; it is applied again so that a pinned panel opened
  // anew (a fresh instance) is not left at its template's order.
  for (size_t i = _uiStack.size(); i-- > 0;) {
    const std::shared_ptr<UICfg>& e = _uiStack[i];
    // Orders rise in steps of two from 2: two panels get 2 and 4, and the blocker below gets 2 * 2
    // + 2 = 6, above both. The blocker is only re-ordered here, not switched on or off.
    SetOrder(e->instance.get(), e->isSpecialUI ? SpecialUIOrder : static_cast<int>(2 * i + 2));
  }
  SetOrder(BlockPanel(), static_cast<int>(2 * _uiStack.size() + 2));
}

void UIMgr::BlockPanelToTop() {
  SceneObject* block = BlockPanel();
  if (!block) {
    Log::Error("blockPanelToTop:_blockPanel is null");
    return;
  }
  // While a panel opens, it is not on the stack yet. With one panel open the blocker gets 4; once
  // the new panel is pushed and takes 4 itself, AdjustDisplayOrder lifts the blocker to 6.
  SetOrder(block, static_cast<int>(2 * _uiStack.size() + 2));
  block->SetActive(true);
}

void UIMgr::BlockPanelToBottom() {
  SceneObject* block = BlockPanel();
  if (!block) {
    Log::Error("blockPanelToTop:_blockPanel is null");
    return;
  }
  // Hidden and put back to order 0, under the first panel's 2.
  SetOrder(block, 0);
  block->SetActive(false);
}

void UIMgr::BringToFront(const std::string& name) {
  if (_uiStack.empty()) return;
  for (auto it = _uiStack.rbegin(); it != _uiStack.rend(); ++it) {
    if ((*it)->name != name) continue;
    std::shared_ptr<UICfg> entry = *it;
    // Turns the reverse iterator into a forward one for the same element: for B in [A, B, C],
    // it.base() points at C and next(it).base() at B. The erase invalidates the iterators and
    // drops the stack's pointer, so the entry is copied first and the loop is left by returning.
    _uiStack.erase(std::next(it).base());
    _uiStack.push_back(entry);
    AdjustDisplayOrder();
    return;
  }
  Log::Error(name + " isn't in uiStatck. Don't bring to front.");
}

void UIMgr::SetTopPanel(const std::string& name) {
  std::shared_ptr<UICfg> entry;
  for (const auto& e : _uiCacheList)
    if (e->name == name) entry = e;
  if (!entry) throw std::out_of_range("The given key '" + name + "' was not present in the UI registry.");
  // The flag stays on the registry entry, so later AdjustDisplayOrder runs, including those after
  // a reopen, keep the fixed order. An unknown name throws instead of being logged, so callers
  // must register the panel first.
  entry->isSpecialUI = true;
  SetOrder(entry->instance.get(), SpecialUIOrder);
}

void UIMgr::SendMsg(const std::string& msgName, const std::any& msgData) {
  // A handler may open or close panels: walk a copy.
  const auto stack = _uiStack;
  // Delivery runs from the top panel down. An entry without an instance or controller ends it,
  // unlike a handler that throws.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    SceneObject* go = *it ? (*it)->instance.get() : nullptr;
    if (!go) {
      Log::Error("ui or ui.instance is null.");
      return;
    }
    LuaUIBase* controller = ControllerOf(go);
    if (!controller) {
      Log::Error("Missing component of LuaUIBase.");
      return;
    }
    // A failing panel is logged; the message still reaches the panels below it.
    try {
      controller->OnMessage(msgName, msgData);
    } catch (const std::exception& e) {
      Log::Error("panel of {0} is error。{1}", (*it)->name, What(e));
    }
  }
}

// ---- Animations ----

void UIMgr::PlayAnimation(SceneObject* go, const std::string& aniDesc, PanelCallback callback) {
  // An empty callback is replaced by one that does nothing, so the exits below can call it without
  // testing.
  if (!callback) callback = [](SceneObject*) {};
  if (!go || aniDesc.empty()) {
    callback(go);
    return;
  }
  std::vector<std::string> parts;
  // Splits at each bar: "Body/Icon|Show" gives node path "Body/Icon" and clip "Show", and "Show"
  // alone is a clip played on the panel itself. Three or more parts are logged and answered at
  // once without playing.
  for (size_t start = 0;;) {
    const size_t bar = aniDesc.find('|', start);
    parts.push_back(aniDesc.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string nodePath, clipName;
  if (parts.size() == 2) {
    nodePath = parts[0];
    clipName = parts[1];
  } else if (parts.size() == 1) {
    clipName = parts[0];
  } else {
    Log::Error("Format is failed of animation name: AnimationName or NodePath|AnimationName ");
    callback(go);
    return;
  }
  engine::Ref<SceneObject> target(go);
  engine::Ref<UIMgr> self(this);
  LoadUIAnimation(clipName, [self, target, nodePath, clipName, callback](std::shared_ptr<engine::AnimationClip> clip) {
    if (!clip) {
      Log::Error("Loading ui animation is failed. name:{0}", clipName);
      callback(nullptr);
      return;
    }
    // The panel or the manager may have been destroyed while the clip was loading, so both are
    // tested before anything is touched.
    SceneObject* root = target.get();
    UIMgr* mgr = self.get();
    if (!root || !mgr) {
      callback(nullptr);
      return;
    }
    SceneObject* node = root;
    if (!nodePath.empty()) {
      node = root->Find(nodePath);
      if (!node) {
        Log::Error("Don't found any animation node of {0}", nodePath);
        // An unknown node path falls back to the panel itself, so the clip still plays and the
        // callback still follows.
        node = root;
      }
    }
    auto* animation = UITools::AddMissingComponent<engine::AnimationPlayer>(*node);
    animation->playAutomatically = false;
    animation->cullingType = engine::AnimationPlayer::CullingType::AlwaysAnimate;
    animation->AddClip(clip, clipName);
    animation->clip = clip;
    // Stops a run of the same clip that is still going before Play is called, and the panel is
    // activated first because it is still inactive during an opening.
    if (animation->IsPlaying(clipName)) animation->Stop(clipName);
    if (!root->activeSelf()) root->SetActive(true);
    ApplyPanelCanvas(*root);
    animation->Play(clipName);
    const float length = clip->length();
    // The end of the animation is judged by the clip's length, not reported by the player
    // component. The wait runs on the manager instead of the panel, and the panel is looked up
    // again at the end, so the callback gets null if it was destroyed meanwhile.
    mgr->StartCoroutine(UITools::DelayCallback(length, [target, callback] { callback(target.get()); }));
  });
}
