#include "ui/UIMgr.h"

#include "engine/app/Log.h"

void UIMgr::AddUIToCache(const std::shared_ptr<UICfg>& uiCfg) {
  if (!uiCfg) {
    engine::Log::Error("uiCfg is null.");
    return;
  }
  if (GetUICfg(uiCfg->name)) {
    engine::Log::Error("ui is exist.");
    return;
  }
  registry_.push_back(uiCfg);
}

std::shared_ptr<UICfg> UIMgr::GetUICfg(const std::string& name) const {
  for (const auto& e : registry_)
    if (e->name == name) return e;
  return nullptr;
}

void UIMgr::Load(std::function<void()>, std::function<void(float)>) { ++loadRequests_; }

void UIMgr::Open(const std::string& name, std::any, bool, std::function<void(engine::SceneObject*)>) {
  openRequests_.push_back(name);
}
