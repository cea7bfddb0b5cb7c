// One registered UI panel: its name, kind, template source, animations and live state.
#pragma once

#include <cstdint>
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

class UICfg {
 public:
  UICfg(std::string name, UIType type, LoadSource ls, std::string openAni, std::string closeAni, bool isCacheAsset)
      : name(std::move(name)),
        type(type),
        loadSource(ls),
        openAni(std::move(openAni)),
        closeAni(std::move(closeAni)),
        isCacheAsset(isCacheAsset) {}

  const std::string name;
  const UIType type;
  const LoadSource loadSource;
  const std::string openAni;
  const std::string closeAni;
  UIState state = UIState::Closed;
  const bool isCacheAsset;
  std::shared_ptr<engine::ObjectTemplate> template_;
  engine::Ref<engine::SceneObject> instance;
  bool isSpecialUI = false;

  bool IsOperating() const { return state == UIState::Opening || state == UIState::Closing; }
};
