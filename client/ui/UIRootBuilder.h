// The UI root's parts on the platform's UI primitives: the root with its camera and event
// system, the default canvas, the block panel, a panel's own canvas and sorting order, the
// full-screen stretch, the UI layer, and clips on the animation player.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Component.h"
namespace engine {
class AnimationClip;
class Camera;
class SceneObject;
namespace ui {
class Canvas : public Component {};  // WIP
}
}  // namespace engine

namespace uiroot {

struct Parts {
  engine::SceneObject* root = nullptr;
  engine::Camera* camera = nullptr;
};

int UILayer();
Parts BuildRoot();
engine::ui::Canvas* InitCanvas(engine::SceneObject& go, engine::Camera& camera);
engine::SceneObject& ObjectOf(engine::ui::Canvas& canvas);
void MakeBlockPanel(engine::SceneObject& block);
void SetSortingOrder(engine::SceneObject& go, int order);
void ApplyPanelCanvas(engine::SceneObject& go);
void StretchFullScreen(engine::SceneObject& go);
float PrepareClip(engine::SceneObject& node, const std::shared_ptr<engine::AnimationClip>& clip, const std::string& name);
void PlayClip(engine::SceneObject& node, const std::string& name);

}  // namespace uiroot
