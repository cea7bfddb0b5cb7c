/*
 * Helpers that work directly on the scene hierarchy and hold no state of their own. Both ways of
 * creating a child end in the same placement step, and both ways of removing objects share one
 * detach-then-destroy step, so parent lists are already correct when a call returns. Searches and
 * layer changes recurse down through the children, while path and ancestry checks climb the parent
 * links. Optional pointers are tested first, and a null gives an empty result or does nothing, in
 * some cases with a log entry.
 */
#include "ui/UITools.h"

#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Layers.h"
#include "engine/ui/Selectable.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "ui/UICanvasSettings.h"

engine::Component* UITools::AddMissingComponent(engine::SceneObject& go, std::string_view typeName) {
  if (engine::Component* existing = go.GetComponentByName(typeName)) return existing;
  return go.AddComponent(typeName);
}

engine::AnimationState* UITools::GetAnimationState(const engine::SceneObject* go, std::string_view aniName) {
  return go ? GetAnimationState(go->GetComponent<engine::AnimationPlayer>(), aniName) : nullptr;
}

// Returns a pointer into the player's own state list, so the caller must not delete it.
engine::AnimationState* UITools::GetAnimationState(const engine::AnimationPlayer* anim, std::string_view aniName) {
  if (!anim) return nullptr;
  for (const auto& state : anim->states())
    if (state->name() == aniName) return state.get();
  return nullptr;
}

// A match deep inside the first child's subtree wins over a direct second child of the same name,
// because each subtree is finished before the next one starts.
engine::Transform* UITools::Find(engine::Transform* parent, std::string_view name) {
  if (!parent) return nullptr;
  if (parent->gameObject().name() == name) return parent;
  for (const auto& child : parent->gameObject().children())
    if (engine::Transform* found = Find(&child->transform(), name)) return found;
  return nullptr;
}

std::string UITools::GetPath(const engine::SceneObject* go) {
  if (!go) {
    engine::Log::Error("go is null.");
    return {};
  }
  // Built from the leaf upwards by prepending. For Button under Panel under Canvas the value goes
  // "Button", "Panel/Button", "Canvas/Panel/Button".
  std::string path = go->name();
  for (const engine::SceneObject* p = go->parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

void UITools::InitDefaultParamForCanvas(engine::SceneObject* canvasGo, engine::Camera* canvasCamera) {
  if (!canvasGo || !canvasCamera) {
    engine::Log::Warning("canvasGo or canvasCamera is null.");
    return;
  }
  // The values are copied into the scaler below, so a later change of the settings reaches this
  // canvas only when this method runs on it again.
  const UICanvasSettings& settings = UICanvasSettings::Current();
  canvasGo->setLayer(engine::LayerMask::NameToLayer(UICanvasSettings::LayerName));
  auto* canvas = AddMissingComponent<engine::Canvas>(*canvasGo);
  canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
  canvas->worldCamera = engine::Ref<engine::Camera>(canvasCamera);
  canvas->planeDistance = 100.0f;
  canvas->pixelPerfect = true;
  auto* scaler = AddMissingComponent<engine::CanvasScaler>(*canvasGo);
  scaler->uiScaleMode = engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution =
      glm::vec2(static_cast<float>(settings.referenceWidth), static_cast<float>(settings.referenceHeight));
  scaler->screenMatchMode = engine::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
  scaler->matchWidthOrHeight = settings.matchWidthOrHeight;
  AddMissingComponent<engine::GraphicRaycaster>(*canvasGo);
}

void UITools::AdjustBoxColliderSize(engine::BoxCollider* boxcld) {
  if (!boxcld) return;
  auto* rt = boxcld->gameObject().GetComponent<engine::RectTransform>();
  if (!rt) return;
  const glm::vec2 size = rt->rect().size();
  const glm::vec2 pivot = rt->pivot();
  // The rectangle's local origin is its pivot, so x and y shift from the pivot to the middle. A
  // 200 by 100 rectangle with pivot (0, 0) gives (100, 50); with pivot (0.5, 0.5) it gives (0, 0).
  boxcld->center = glm::vec3(size.x * (0.5f - pivot.x), size.y * (0.5f - pivot.y), 1.0f);
  boxcld->size = glm::vec3(size.x, size.y, 1.0f);
  boxcld->isTrigger = true;
}

void UITools::AddBtnListener(engine::Button* btn, const std::function<void()>&, int) {
  if (!btn) engine::Log::Error("addBtnListener--->node is null!");
}

void UITools::PlayEffect(engine::SceneObject* go, EffectPlayPosition, const std::string& effectName) {
  if (!go) {
    engine::Log::Error("go is null.");
    return;
  }
  if (effectName.empty()) engine::Log::Error("effectName is empty.");
}

// Both parameters are taken by value so that the coroutine keeps its own copies across the wait,
// after the caller's variables are gone.
engine::Coroutine UITools::DelayCallback(float delay, std::function<void()> callback) {
  co_await engine::WaitForSeconds{delay};
  if (callback) callback();
}

// The local values are written after the parenting, so the child ends at the parent's origin,
// unrotated and at scale 1, whatever its transform held before. The quaternion is the identity;
// its first argument is w.
void UITools::Attach(engine::SceneObject& child, engine::SceneObject& parent) {
  child.SetParent(&parent, false);
  auto& t = child.transform();
  t.localPosition = glm::vec3(0.0f);
  t.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  t.localScale = glm::vec3(1.0f);
}

engine::SceneObject* UITools::AddChild(engine::SceneObject* parent) {
  auto go = engine::SceneObject::Create();
  if (parent) {
    Attach(*go, *parent);
    go->setLayer(parent->layer());
  }
  return go.get();
}

engine::SceneObject* UITools::AddChild(engine::SceneObject* parent, const engine::ObjectTemplate* tpl,
                                       bool sameLayer) {
  if (!tpl) return nullptr;
  // Created without a parent first. Attach then replaces the root position, rotation and scale
  // that came with the template; without a parent they stay as instantiated.
  auto instance = tpl->Instantiate(nullptr);
  if (!instance) return nullptr;
  if (parent) {
    Attach(*instance, *parent);
    if (sameLayer) instance->setLayer(parent->layer());
  }
  return instance.get();
}

namespace {

// The scene object a transform or an object stands for; null for other engine objects.
engine::SceneObject* SceneObjectOf(engine::Object* obj) {
  if (auto* go = dynamic_cast<engine::SceneObject*>(obj)) return go;
  if (auto* t = dynamic_cast<engine::Transform*>(obj)) return &t->gameObject();
  return nullptr;
}

// Detaching comes first so that the parent's child list is right at once and does not depend on
// when the player carries out the destruction. The object's own player is used, not the current
// one.
void DetachAndDestroy(engine::SceneObject& go) {
  if (go.parent()) go.SetParent(nullptr, false);
  go.player().Destroy(&go);
}

}  // namespace

void UITools::Destroy(engine::Object* obj) {
  if (!obj || obj->destroyed()) return;
  // Passing a transform removes its whole scene object, children included. Another component falls
  // through to the last line and is destroyed alone, leaving its object in place.
  if (engine::SceneObject* go = SceneObjectOf(obj)) {
    DetachAndDestroy(*go);
    return;
  }
  engine::Player::Current().Destroy(obj);
}

void UITools::DestroyChildren(engine::Transform* t) {
  if (!t) return;
  // A copy of the list: each child leaves it as it is detached.
  const std::vector<std::shared_ptr<engine::SceneObject>> children = t->gameObject().children();
  for (const auto& child : children) DetachAndDestroy(*child);
}

bool UITools::IsChild(const engine::Transform* parent, const engine::Transform* child) {
  if (!parent || !child) return false;
  // Climbs from the child, so the cost is its depth and not the size of the parent's subtree.
  // Starting at the child itself makes equal arguments count as true.
  for (const engine::Transform* t = child; t; t = t->parent())
    if (t == parent) return true;
  return false;
}

void UITools::SetLayer(engine::SceneObject* go, int layer) {
  if (!go) return;
  go->setLayer(layer);
  for (const auto& child : go->children()) SetLayer(child.get(), layer);
}
