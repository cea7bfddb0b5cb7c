// WIP: replaced by the real parts once the UI primitives are in.
#include "ui/UIRootBuilder.h"

#include "engine/core/SceneObject.h"

namespace uiroot {
int UILayer() { return 5; }
// Both pointers in the result keep their null defaults, so a caller has to test root and camera
// before it dereferences either.
Parts BuildRoot() { return {}; }
// The result is null for every argument, so test it before dereferencing it to make the reference
// ObjectOf takes.
engine::ui::Canvas* InitCanvas(engine::SceneObject&, engine::Camera&) { return nullptr; }
engine::SceneObject& ObjectOf(engine::ui::Canvas& canvas) { return *reinterpret_cast<engine::SceneObject*>(&canvas); }
void MakeBlockPanel(engine::SceneObject&) {}
void SetSortingOrder(engine::SceneObject&, int) {}
void ApplyPanelCanvas(engine::SceneObject&) {}
void StretchFullScreen(engine::SceneObject&) {}
float PrepareClip(engine::SceneObject&, const std::shared_ptr<engine::AnimationClip>&, const std::string&) { return 0; }
void PlayClip(engine::SceneObject&, const std::string&) {}
}  // namespace uiroot
