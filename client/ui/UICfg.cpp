/*
 * Fetches a panel's template through the UI manager, keeps it on the entry for later opens and
 * drops it on request.
 */
#include "ui/UICfg.h"

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "ui/UIMgr.h"

void UICfg::Load(TemplateCallback cb) {
  if (!isCacheAsset) {
    if (cb) cb(nullptr);
    return;
  }
  if (template_ && cb) {
    cb(template_);
    return;
  }
  // A bundle load answers later: the entry may be gone by then.
  std::weak_ptr<UICfg> weak = weak_from_this();
  const bool shared = !weak.expired();
  UICfg* self = this;
  UIMgr::LoadUI(
      name,
      [weak, shared, self, cb = std::move(cb)](std::shared_ptr<engine::ObjectTemplate> tpl) {
        std::shared_ptr<UICfg> keep = weak.lock();
        // An entry owned by a shared_ptr may die before the answer, which is then dropped without
        // calling cb; any other entry must outlive its load.
        if (shared && !keep) return;
        self->template_ = std::move(tpl);
        if (cb) cb(self->template_);
      },
      loadSource);
}

void UICfg::UnLoad(bool clearInstance) {
  template_.reset();
  if (clearInstance) {
    if (engine::SceneObject* go = instance.get()) go->player().Destroy(go);
    instance.reset();
  }
}
