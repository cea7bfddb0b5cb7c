// A node of the scene graph: name, layer, active flag, children and components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {

class Component;
class Transform;
class RectTransform;
class Scene;
class Player;

class SceneObject : public Object {
 public:
  // A new root object in the player's active scene, active, with a plain Transform.
  static std::shared_ptr<SceneObject> Create(std::string name = "New Object");
  // A new object that belongs to no scene yet (its components do not wake until it is placed
  // under an object of a scene or added as a scene root). `rectTransform` gives it a UI rect.
  static std::shared_ptr<SceneObject> CreateDetached(std::string name, bool rectTransform = false);

  ~SceneObject() override;

  Transform& transform() const { return *transform_; }
  Player& player() const { return *player_; }
  Scene* scene() const { return scene_; }

  int layer() const { return layer_; }
  void setLayer(int layer) { layer_ = layer; }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  // Runs Awake on the components of this inactive object, and of its descendants that are active
  // themselves, without enabling any: they are created now and enabled once the object is shown.
  void WakeInactive();

  SceneObject* parent() const { return parent_; }
  const std::vector<std::shared_ptr<SceneObject>>& children() const { return children_; }
  // Moves the object under `parent` (nullptr: a root of its scene, or of the active scene).
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  // The descendant at a relative path of child names ("Panel/Title"); empty path is this object.
  SceneObject* Find(std::string_view relativePath) const;
  // The path of names from `ancestor` (exclusive) to this object, or empty when not below it.
  std::string PathFrom(const SceneObject* ancestor) const;

  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_shared<T>(std::forward<A>(args)...);
    T* raw = c.get();
    AddComponent(std::shared_ptr<Component>(std::move(c)));
    return raw;
  }
  // Adds a component made elsewhere (by the type registry, by a template).
  Component* AddComponent(std::shared_ptr<Component> component);
  // Adds a component by registered type name; null when the name is unknown.
  Component* AddComponent(std::string_view typeName);
  // The first component whose registered type name matches.
  Component* GetComponentByName(std::string_view typeName) const;

  // Turns a plain transform into a RectTransform with the same local values (references to the
  // old transform read as absent afterwards). Returns the object's RectTransform.
  RectTransform& EnsureRectTransform();

  // Calls OnMessage(method, argument) on every component; true when one handled it.
  bool SendMessage(std::string_view method, const std::string& argument = {});

 private:
  friend class Player;
  friend class Scene;
  friend class Component;
  SceneObject();

  void AttachTo(Scene* scene);
  void RefreshActive();
  void RemoveComponent(Component* component);
  void DetachFromParent();

  Player* player_ = nullptr;
  Scene* scene_ = nullptr;
  SceneObject* parent_ = nullptr;
  std::vector<std::shared_ptr<SceneObject>> children_;
  std::vector<std::shared_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
};

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (includeInactive || activeInHierarchy_) {
    if (auto* t = GetComponent<T>()) return t;
  }
  for (const auto& child : children_)
    if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

}  // namespace engine
