// The world's colliders of one player: ray casts for pointer events, and the contacts between
// box colliders found by an overlap test after each fixed step. A pair whose boxes overlap starts
// touching ("Enter"), keeps touching on each later step ("Stay") and stops when they no longer
// overlap ("Exit"); when either side is a trigger the pair reports trigger events, otherwise
// collision events, to the components of both objects. A pair whose collider is disabled or
// destroyed is forgotten without an "Exit". Colliders of one object never touch each other;
// 3D colliders only touch 3D ones and 2D only 2D.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/world/Ray.h"

namespace engine {

class Player;
class Collider;
class Collider2D;

class Physics {
 public:
  // The player's physics; the first call registers its fixed-step hook.
  static Physics& Of(Player& player);

  // The nearest collider (3D or 2D, triggers included) that the ray hits within maxDistance.
  std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) const;

  // Pairs touching now (for inspection).
  size_t contactCount() const { return contacts_.size(); }

  void Register(Collider& c);
  void Unregister(Collider& c);
  void Register(Collider2D& c);
  void Unregister(Collider2D& c);

  // One fixed step's contact pass (run by the hook).
  void Step();

 private:
  struct Contact {
    Ref<Component> a, b;
    bool trigger = false;
    bool twoD = false;
  };
  using Key = std::pair<int64_t, int64_t>;
  void Attach(Player& player);
  void Collect(std::map<Key, Contact>& now) const;

  Player* player_ = nullptr;
  std::vector<Ref<Collider>> colliders_;
  std::vector<Ref<Collider2D>> colliders2D_;
  std::map<Key, Contact> contacts_;
};

}  // namespace engine
