/*
 * Lays out screen-space root canvases and works out which canvases draw in which order and with
 * which graphics. A per-player hook runs ForceUpdateCanvases early in each frame, which takes the
 * groups from SortedGroups and calls UpdateLayout on the roots among them. Enabling a canvas or
 * scaler, or disabling a scaler, also triggers a layout without waiting for that hook. The drawing
 * order comes in two levels: SortedGroups orders the groups, then GroupGraphics walks one group's
 * subtree and hands alpha and raycast state down to each graphic. Nothing is cached between calls,
 * so parents, roots and groups are searched afresh each time.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Screen.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layers.h"
#include "engine/world/Camera.h"

namespace engine {
namespace {

// Lays the player's root canvases out at the start of every frame, before input is handled.
struct CanvasLayoutHook {
  Player* player = nullptr;
};

void EnsureLayoutHook(Player& player) {
  auto& hook = player.state().Get<CanvasLayoutHook>();
  // The stored pointer doubles as the "already registered" mark, so enabling many canvases of one
  // player adds a single hook.
  if (hook.player) return;
  hook.player = &player;
  player.AddHook(FramePhase::Early, [&player] { Canvas::ForceUpdateCanvases(player); });
}

Canvas* EnabledCanvas(const SceneObject& object) {
  for (const auto& c : object.components())
    if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && !c->destroyed() && c->enabled()) return canvas;
  return nullptr;
}

// Visits parents before their children, in child order; an inactive object cuts off its whole
// subtree.
template <class F>
void VisitActive(SceneObject& object, F& f) {
  if (!object.activeInHierarchy()) return;
  f(object);
  for (const auto& child : object.children()) VisitActive(*child, f);
}

}  // namespace

int Canvas::sortingLayerID() const { return SortingLayer::NameToID(sortingLayerName); }

// The search starts above this object and skips disabled canvases, so a nested canvas counts as a
// root while all canvases above it are disabled.
Canvas* Canvas::parentCanvas() const {
  for (SceneObject* p = gameObject().parent(); p; p = p->parent())
    if (Canvas* c = EnabledCanvas(*p)) return c;
  return nullptr;
}

bool Canvas::isRootCanvas() const { return parentCanvas() == nullptr; }

Canvas* Canvas::rootCanvas() {
  Canvas* c = this;
  while (Canvas* p = c->parentCanvas()) c = p;
  return c;
}

Canvas* Canvas::sortingGroup() {
  if (overrideSorting) return this;
  Canvas* p = parentCanvas();
  return p ? p->sortingGroup() : this;
}

int Canvas::groupSortingLayerValue() { return SortingLayer::GetLayerValueFromName(sortingGroup()->sortingLayerName); }
int Canvas::groupSortingOrder() { return sortingGroup()->sortingOrder; }

float Canvas::scaleFactor() {
  Canvas* root = rootCanvas();
  if (root->renderMode == RenderMode::WorldSpace) return 1.0f;
  if (auto* scaler = root->GetComponent<CanvasScaler>(); scaler && scaler->enabled())
    return scaler->ComputeScaleFactor(Screen::Of(player()).size());
  return 1.0f;
}

void Canvas::OnEnable() {
  EnsureLayoutHook(player());
  UpdateLayout();
}

void Canvas::UpdateLayout() {
  // World-space canvases keep the transform they were given, and nested ones are left alone.
  if (renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
  RectTransform& rt = gameObject().EnsureRectTransform();
  const glm::vec2 screen = Screen::Of(player()).size();
  const float scale = scaleFactor();
  // The size is in canvas units: a 1600x1200 screen at scale 2 gives an 800x600 rectangle, which
  // localScale below enlarges back to the full screen.
  const glm::vec2 size = screen / scale;
  // Each setter is called only when the value differs, so an unchanged canvas is not written to
  // every frame.
  if (rt.anchorMin() != glm::vec2(0.0f)) rt.setAnchorMin(glm::vec2(0.0f));
  if (rt.anchorMax() != glm::vec2(0.0f)) rt.setAnchorMax(glm::vec2(0.0f));
  if (rt.pivot() != glm::vec2(0.5f)) rt.setPivot(glm::vec2(0.5f));
  if (rt.sizeDelta() != size) rt.setSizeDelta(size);
  float z = 0.0f;
  if (renderMode == RenderMode::ScreenSpaceCamera) {
    if (Camera* cam = worldCamera.get()) z = cam->transform().position().z + planeDistance;
  }
  const glm::vec3 position(screen * 0.5f, z);
  // The tolerance keeps small float errors in the computed world position from causing a new write
  // each frame.
  if (glm::any(glm::greaterThan(glm::abs(rt.position() - position), glm::vec3(1e-3f)))) rt.setPosition(position);
  const Transform* parent = rt.parent();
  const glm::vec3 parentScale = parent ? parent->lossyScale() : glm::vec3(1.0f);
  auto safeDiv = [](float a, float b) { return b == 0.0f ? a : a / b; };
  // Dividing by the parent's world scale cancels it: scale 2 under a parent scaled by 4 gives 0.5
  // locally, 2 in the world. The inverse rotation below does the same for the parent's rotation.
  rt.localScale = glm::vec3(safeDiv(scale, parentScale.x), safeDiv(scale, parentScale.y), safeDiv(scale, parentScale.z));
  rt.localRotation = parent ? glm::inverse(parent->rotation()) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

void Canvas::ForceUpdateCanvases() { ForceUpdateCanvases(Player::Current()); }

void Canvas::ForceUpdateCanvases(Player& player) {
  for (Canvas* c : SortedGroups(player))
    if (c->isRootCanvas()) c->UpdateLayout();
}

std::vector<Canvas*> Canvas::SortedGroups(Player& player) {
  struct Entry {
    Canvas* canvas;
    int layer;
    int order;
  };
  std::vector<Entry> groups;
  auto visit = [&](SceneObject& object) {
    Canvas* c = EnabledCanvas(object);
    if (!c) return;
    if (c->overrideSorting || c->isRootCanvas())
      groups.push_back({c, SortingLayer::GetLayerValueFromName(c->sortingLayerName), c->sortingOrder});
  };
  for (Scene* scene : player.scenes())
    for (const auto& root : scene->rootObjects()) VisitActive(*root, visit);
  // Stability matters: groups with equal layer and order keep the hierarchy order in which they
  // were visited.
  std::stable_sort(groups.begin(), groups.end(), [](const Entry& a, const Entry& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.order < b.order;
  });
  std::vector<Canvas*> out;
  out.reserve(groups.size());
  for (const auto& g : groups) out.push_back(g.canvas);
  return out;
}

namespace {

bool HasRaycaster(const SceneObject& object) {
  auto* r = object.GetComponent<GraphicRaycaster>();
  return r && r->enabled();
}

void CollectGraphics(SceneObject& object, Canvas& group, float alpha, bool blocks, bool raycaster,
                     std::vector<Canvas::GroupGraphic>& out) {
  if (!object.activeInHierarchy()) return;
  // The walk starts at the group's own object, so that canvas must be exempt, or an overriding
  // canvas would exclude itself.
  if (Canvas* c = EnabledCanvas(object); c && c != &group) {
    if (c->overrideSorting) return;  // a group of its own
    raycaster = raycaster || HasRaycaster(object);
  }
  // Canvas groups are applied in a pass of their own, so one listed after a graphic on the same
  // object still affects it. Alpha 0.5 under an inherited 0.5 gives 0.25, or 0.5 with
  // ignoreParentGroups.
  for (const auto& comp : object.components()) {
    if (comp->destroyed() || !comp->enabled()) continue;
    if (auto* cg = dynamic_cast<CanvasGroup*>(comp.get())) {
      alpha = cg->ignoreParentGroups ? cg->alpha : alpha * cg->alpha;
      blocks = cg->ignoreParentGroups ? cg->blocksRaycasts : blocks && cg->blocksRaycasts;
    }
  }
  for (const auto& comp : object.components()) {
    if (comp->destroyed() || !comp->enabled()) continue;
    if (auto* g = dynamic_cast<Graphic*>(comp.get())) out.push_back({g, alpha, blocks && raycaster});
  }
  for (const auto& child : object.children()) CollectGraphics(*child, group, alpha, blocks, raycaster, out);
}

}  // namespace

std::vector<Canvas::GroupGraphic> Canvas::GroupGraphics() {
  std::vector<GroupGraphic> out;
  if (!isActiveAndEnabled()) return out;
  float alpha = 1.0f;
  bool blocks = true;
  // Canvas groups above the canvas count too.
  std::vector<SceneObject*> above;
  for (SceneObject* p = gameObject().parent(); p; p = p->parent()) above.push_back(p);
  // Runs from the topmost ancestor down, because ignoreParentGroups discards what has been
  // gathered so far and must not drop groups nearer the canvas.
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    if (auto* cg = (*it)->GetComponent<CanvasGroup>(); cg && cg->enabled()) {
      alpha = cg->ignoreParentGroups ? cg->alpha : alpha * cg->alpha;
      blocks = cg->ignoreParentGroups ? cg->blocksRaycasts : blocks && cg->blocksRaycasts;
    }
  }
  CollectGraphics(gameObject(), *this, alpha, blocks, HasRaycaster(gameObject()), out);
  return out;
}

void CanvasScaler::OnEnable() {
  if (auto* c = GetComponent<Canvas>(); c && c->isActiveAndEnabled()) c->UpdateLayout();
}

void CanvasScaler::OnDisable() { OnEnable(); }

float CanvasScaler::ComputeScaleFactor(glm::vec2 screenSize) const {
  // ConstantPhysicalSize takes this path too. A scale of zero or less becomes 1, which keeps the
  // division in UpdateLayout valid.
  if (uiScaleMode != ScaleMode::ScaleWithScreenSize) return scaleFactor > 0.0f ? scaleFactor : 1.0f;
  // Guards the division and the logarithms below against zero and negative sizes.
  if (referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f || screenSize.x <= 0.0f || screenSize.y <= 0.0f)
    return 1.0f;
  const glm::vec2 ratio = screenSize / referenceResolution;
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand:
      return std::min(ratio.x, ratio.y);
    case ScreenMatchMode::Shrink:
      return std::max(ratio.x, ratio.y);
    case ScreenMatchMode::MatchWidthOrHeight:
    default: {
      const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      const float logW = std::log2(ratio.x), logH = std::log2(ratio.y);
      // Blending exponents makes opposite ratios cancel: 1600x300 against 800x600 has ratios 2 and
      // 0.5, logs 1 and -1, so a match of 0.5 gives scale 1, where a plain average would give
      // 1.25.
      return std::pow(2.0f, logW + (logH - logW) * t);
    }
  }
}

}  // namespace engine
