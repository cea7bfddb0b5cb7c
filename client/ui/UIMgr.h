// The UI manager. For now it keeps the panel registry and remembers what it was asked to load
// and open; the panel stack, the UI root and the animations come with the UI framework.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "ui/UICfg.h"

class UIMgr : public engine::Component {
  QM_COMPONENT(UIMgr)

 public:
  // Registers an entry under its name. A null entry logs "uiCfg is null."; a name already
  // registered logs "ui is exist." and keeps the old entry.
  void AddUIToCache(const std::shared_ptr<UICfg>& uiCfg);
  std::shared_ptr<UICfg> GetUICfg(const std::string& name) const;
  const std::vector<std::shared_ptr<UICfg>>& registry() const { return registry_; }

  void Load(std::function<void()> onCompleted, std::function<void(float)> onProgress);
  void Open(const std::string& name, std::any param, bool hideSecondaryUI,
            std::function<void(engine::SceneObject*)> callback);

  // What was requested so far (until the panel stack exists).
  int loadRequests() const { return loadRequests_; }
  const std::vector<std::string>& openRequests() const { return openRequests_; }

 private:
  std::vector<std::shared_ptr<UICfg>> registry_;
  int loadRequests_ = 0;
  std::vector<std::string> openRequests_;
};
