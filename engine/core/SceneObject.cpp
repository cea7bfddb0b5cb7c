/*
 * Implements the nodes of the scene tree: parents own children and objects own components through
 * shared pointers, while links upward are raw. Changes of parent or active state end in
 * RefreshActive, which works out activeInHierarchy_ from the top down and sends Awake, OnEnable
 * and OnDisable. The flags awoken_ and enableNotified_ record what a component has been sent, and
 * Player reads them when it destroys one. Handlers may change the tree, so loops that call them
 * run over copies.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>

#include "engine/core/Component.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// Binds the object to the player current at creation; without a player, Current() throws.
SceneObject::SceneObject() : player_(&Player::Current()) {}

SceneObject::~SceneObject() {
  // An object freed without being destroyed (one that never joined a scene, say) takes its
  // components with it: the player's frame passes must not reach them through a dangling owner.
  for (auto& c : components_) {
    // The player's live_ list may still hold the component. The passes test destroyed() before
    // they read gameObject_, so both are set here; no OnDisable or OnDestroy is sent on this path.
    c->MarkDestroyed();
    c->gameObject_ = nullptr;
  }
}

std::shared_ptr<SceneObject> SceneObject::CreateDetached(std::string name, bool rectTransform) {
  std::shared_ptr<SceneObject> obj(new SceneObject());
  obj->setName(std::move(name));
  std::shared_ptr<Component> t;
  // Falls back to a plain Transform when no RectTransform is registered.
  if (rectTransform) {
    if (const ComponentType* rt = TypeRegistry::Global().Find("RectTransform")) t = rt->create();
  }
  if (!t) t = std::make_shared<Transform>();
  // Set before AddComponent, because RegisterComponent compares against transform_ to keep the
  // transform out of the frame passes.
  obj->transform_ = static_cast<Transform*>(t.get());
  obj->AddComponent(std::move(t));
  return obj;
}

std::shared_ptr<SceneObject> SceneObject::Create(std::string name) {
  auto obj = CreateDetached(std::move(name));
  Player::Current().activeScene().AddRoot(obj);
  return obj;
}

Component* SceneObject::AddComponent(std::shared_ptr<Component> component) {
  if (!component) return nullptr;
  Component* raw = component.get();
  // Done first, so the component's Awake already finds the rectangle transform.
  if (raw->needsRectTransform()) EnsureRectTransform();
  raw->gameObject_ = this;
  components_.push_back(component);
  player_->RegisterComponent(component);
  // On an inactive object Awake is left to RefreshActive or WakeInactive, and OnEnable to
  // RefreshActive.
  if (activeInHierarchy_) {
    raw->awoken_ = true;
    detail::InvokeSafely(*raw, "Awake", [raw] { raw->Awake(); });
    // Everything is tested again because Awake may have destroyed or disabled the component or
    // deactivated the object, or a nested RefreshActive may already have sent OnEnable.
    if (raw->enabled_ && !raw->destroyed() && !raw->enableNotified_ && activeInHierarchy_) {
      raw->enableNotified_ = true;
      detail::InvokeSafely(*raw, "OnEnable", [raw] { raw->OnEnable(); });
    }
  }
  return raw;
}

// Swaps a plain transform for a rectangle one in the same component slot. The old transform is
// marked destroyed, so handles to it read as absent and raw pointers to it must be fetched again.
RectTransform& SceneObject::EnsureRectTransform() {
  if (auto* rt = dynamic_cast<RectTransform*>(transform_)) return *rt;
  auto rt = std::make_shared<RectTransform>();
  Transform* old = transform_;
  rt->localPosition = old->localPosition;
  rt->localRotation = old->localRotation;
  rt->localScale = old->localScale;
  rt->gameObject_ = this;
  // Carrying the flags over keeps Awake and OnEnable from being sent a second time.
  rt->awoken_ = old->awoken_;
  rt->enableNotified_ = old->enableNotified_;
  for (auto& c : components_) {
    if (c.get() == old) {
      old->MarkDestroyed();
      c = rt;
      break;
    }
  }
  // Must precede RegisterComponent, which would otherwise put the new transform into the frame
  // passes.
  transform_ = rt.get();
  player_->RegisterComponent(rt);
  return *rt;
}

Component* SceneObject::AddComponent(std::string_view typeName) {
  const ComponentType* type = TypeRegistry::Global().Find(typeName);
  if (!type) return nullptr;
  return AddComponent(type->create());
}

Component* SceneObject::GetComponentByName(std::string_view typeName) const {
  for (const auto& c : components_)
    if (!c->destroyed() && c->typeName() == typeName) return c.get();
  return nullptr;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActive();
}

// Sends Awake without OnEnable to an object that is not active, then to children whose own flag is
// on. Because awoken_ is set, a later RefreshActive sends just OnEnable.
void SceneObject::WakeInactive() {
  if (activeInHierarchy_ || destroyed()) return;
  auto comps = components_;  // Awake may add components
  for (auto& c : comps) {
    if (c->destroyed() || c->awoken_) continue;
    c->awoken_ = true;
    detail::InvokeSafely(*c, "Awake", [&c] { c->Awake(); });
  }
  auto kids = children_;
  for (auto& child : kids)
    if (child->activeSelf_) child->WakeInactive();
}

void SceneObject::RefreshActive() {
  // An object is active only if its own flag is on, it is in a scene, and its parent, if it has
  // one, is active too.
  const bool want = activeSelf_ && scene_ != nullptr && !destroyed() &&
                    (parent_ == nullptr || parent_->activeInHierarchy_);
  if (want != activeInHierarchy_) {
    // Updated before the handlers run, so they see the new state and may call SetActive
    // themselves.
    activeInHierarchy_ = want;
    // Copy: a handler may add components.
    auto comps = components_;
    for (auto& c : comps) {
      if (c->destroyed()) continue;
      if (want) {
        if (!c->awoken_) {
          c->awoken_ = true;
          detail::InvokeSafely(*c, "Awake", [&c] { c->Awake(); });
        }
        // Awake may have changed any of these, so they are read after it.
        if (c->enabled_ && !c->enableNotified_ && activeInHierarchy_ && !c->destroyed()) {
          c->enableNotified_ = true;
          detail::InvokeSafely(*c, "OnEnable", [&c] { c->OnEnable(); });
        }
      } else if (c->enableNotified_) {
        c->enableNotified_ = false;
        detail::InvokeSafely(*c, "OnDisable", [&c] { c->OnDisable(); });
      }
    }
  }
  auto kids = children_;
  // Runs even if this object's state did not change, since a child may have just joined the scene.
  // The parent's state is settled first because the child reads it.
  for (auto& child : kids) child->RefreshActive();
}

// Only updates the scene pointers of the subtree; root lists and active state are left to the
// caller.
void SceneObject::AttachTo(Scene* scene) {
  scene_ = scene;
  for (auto& child : children_) child->AttachTo(scene);
}

// Leaves scene_ as it was. It may drop the last owning reference, so callers hold one of their
// own.
void SceneObject::DetachFromParent() {
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const std::shared_ptr<SceneObject>& s) { return s.get() == this; }),
                   siblings.end());
    parent_ = nullptr;
  } else if (scene_) {
    scene_->RemoveRoot(this);
  }
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (parent == this) return;
  for (SceneObject* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  // Nothing to do if the parent is unchanged, except for an object without parent or scene:
  // passing null makes it a root of the active scene.
  if (parent == parent_ && (parent || scene_)) return;

  // Read before detaching, while the old parents still determine the world values.
  const glm::vec3 worldPos = transform_->position();
  const glm::quat worldRot = transform_->rotation();
  const glm::vec3 worldScale = transform_->lossyScale();

  // UI rectangles keep their anchoring in the new parent's rectangle: the moved one when its local
  // values stay, the ones below it always.
  const RectTransform::Layout layout = RectTransform::CaptureLayout(*this, !worldPositionStays);

  auto keep = std::static_pointer_cast<SceneObject>(shared_from_this());
  Scene* oldScene = scene_;
  DetachFromParent();
  if (parent) {
    parent->children_.push_back(keep);
    parent_ = parent;
    AttachTo(parent->scene_);
  } else {
    Scene* target = oldScene ? oldScene : &player_->activeScene();
    target->roots_.push_back(keep);
    AttachTo(target);
  }
  if (worldPositionStays) {
    transform_->setPosition(worldPos);
    transform_->setRotation(worldRot);
    // A world scale of 6 under a parent scale of 2 gives a local scale of 3. On an axis where the
    // parent's scale is 0 the world value is used, avoiding a division by zero.
    const glm::vec3 parentScale = parent ? parent->transform().lossyScale() : glm::vec3(1.0f);
    transform_->localScale = glm::vec3(parentScale.x != 0 ? worldScale.x / parentScale.x : worldScale.x,
                                       parentScale.y != 0 ? worldScale.y / parentScale.y : worldScale.y,
                                       parentScale.z != 0 ? worldScale.z / parentScale.z : worldScale.z);
  }
  RectTransform::RestoreLayout(layout);
  // Comes last, so handlers see the final parent, scene and placement.
  RefreshActive();
}

// Follows names downward: "arm/hand" looks for a child "arm", then for "hand" below it. Empty
// parts are skipped, so "/arm//hand" is the same path, and an empty path returns this object.
SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* node = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    const SceneObject* next = nullptr;
    for (const auto& child : node->children_) {
      // The first match is final: if two siblings share a name, the second one's children are not
      // searched.
      if (!child->destroyed() && child->name() == part) {
        next = child.get();
        break;
      }
    }
    if (!next) return nullptr;
    node = next;
  }
  return const_cast<SceneObject*>(node);
}

std::string SceneObject::PathFrom(const SceneObject* ancestor) const {
  std::vector<const SceneObject*> chain;
  for (const SceneObject* n = this; n && n != ancestor; n = n->parent_) chain.push_back(n);
  // Empty when ancestor is not above this object, and also when it is this object itself.
  if (ancestor && (chain.empty() || chain.back()->parent_ != ancestor)) return {};
  std::string out;
  // The chain was gathered from the bottom up, so it is read backwards: hand, arm becomes
  // "arm/hand".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out.push_back('/');
    out += (*it)->name();
  }
  return out;
}

bool SceneObject::SendMessage(std::string_view method, const std::string& argument) {
  bool handled = false;
  auto comps = components_;
  for (auto& c : comps) {
    if (c->destroyed()) continue;
    detail::InvokeSafely(*c, method, [&] {
      try {
        // OnMessage stands on the left of the ||, so every component gets the message even after
        // one has handled it.
        handled = c->OnMessage(method, argument) || handled;
      } catch (...) {
        handled = true;  // it had a receiver, which failed: its error is logged, not a missing one
        throw;
      }
    });
  }
  return handled;
}

// Drops only this object's reference; the player's live_ list keeps its own until the next
// compaction.
void SceneObject::RemoveComponent(Component* component) {
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [&](const std::shared_ptr<Component>& c) { return c.get() == component; }),
                    components_.end());
}

}  // namespace engine
