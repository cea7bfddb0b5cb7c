// One registered UI panel: the record under which the UI manager knows a panel by name, finds its
// template, remembers the live instance while the panel is open and looks up the animations it
// plays when it opens and closes. Scripts construct entries and hand them to the manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Object.h"

namespace engine {
class ObjectTemplate;
class SceneObject;
}  // namespace engine

enum class UIType : int32_t { Normal = 0, Popup = 1 };
enum class LoadSource : int32_t { AssetBundle = 0, Resources = 1 };
enum class UIState : int32_t { Opening = 0, Opened = 1, Closing = 2, Closed = 3 };

class UICfg : public std::enable_shared_from_this<UICfg> {
 public:
  using TemplateCallback = std::function<void(std::shared_ptr<engine::ObjectTemplate>)>;

  UICfg(std::string name, UIType type, LoadSource ls, std::string openAni, std::string closeAni, bool isCacheAsset)
      : name(std::move(name)),
        type(type),
        loadSource(ls),
        openAni(std::move(openAni)),
        closeAni(std::move(closeAni)),
        isCacheAsset(isCacheAsset) {}

  // Set once by the constructor.
  const std::string name;
  const UIType type;
  const LoadSource loadSource;
  const std::string openAni;   // "Clip" or "Node/Path|Clip"; empty: none
  const std::string closeAni;  // same form
  UIState state = UIState::Closed;
  const bool isCacheAsset;
  // The cached template (kept only when isCacheAsset).
  std::shared_ptr<engine::ObjectTemplate> template_;
  // The live panel object while it exists under the UI canvas.
  engine::Ref<engine::SceneObject> instance;
  // Pinned at a fixed sorting order and skipped by the manager's re-ordering.
  bool isSpecialUI = false;

  // Delivers the panel's template to `cb` (which may be empty). A non-cached entry answers at
  // once with nothing (the manager loads those itself on every open); a cached entry answers at
  // once with its template when it has one and a callback is given; otherwise the template is
  // requested through UIMgr::LoadUI and stored (absent when the load failed) before `cb` runs.
  // Built-in templates arrive before Load returns, bundle templates in a later frame.
  void Load(TemplateCallback cb);
  // Drops the cached template, and the live instance too (destroyed) when `clearInstance`.
  void UnLoad(bool clearInstance);
  // True while an opening or closing transition runs.
  bool IsOperating() const { return state == UIState::Opening || state == UIState::Closing; }
};
