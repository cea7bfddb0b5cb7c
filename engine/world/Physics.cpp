/*
 * Keeps the colliders of one player and answers two questions about them: what a ray hits first,
 * and which boxes touch. The first call to Of hooks Step into the fixed-step phase. Step has
 * Collect build the set of overlapping pairs, compares it with the set kept from the step before
 * to choose each pair's phase, and then sends the events through SendOneSide, once for each side.
 * Handlers run only after the new set is stored.
 */
#include "engine/world/Physics.h"

#include <algorithm>

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/Collision.h"
#include "engine/world/WorldEvents.h"

namespace engine {

Physics& Physics::Of(Player& player) {
  auto& physics = player.state().Get<Physics>();
  // An unset player_ marks the first use; without this check each call would add another hook and
  // Step would run several times per fixed step.
  if (!physics.player_) physics.Attach(player);
  return physics;
}

void Physics::Attach(Player& player) {
  player_ = &player;
  // The hook captures this, so the object must stay at the same address for as long as the hook
  // can run.
  player.AddHook(FramePhase::FixedStep, [this] { Step(); });
}

namespace {
template <class T>
void Remove(std::vector<Ref<T>>& list, T* c) {
  // Also sweeps out references whose collider is already gone, so dead entries do not pile up.
  list.erase(std::remove_if(list.begin(), list.end(), [c](const Ref<T>& r) { return !r.get() || r.get() == c; }),
             list.end());
}
}  // namespace

void Physics::Register(Collider& c) { colliders_.emplace_back(&c); }
void Physics::Unregister(Collider& c) { Remove(colliders_, &c); }
void Physics::Register(Collider2D& c) { colliders2D_.emplace_back(&c); }
void Physics::Unregister(Collider2D& c) { Remove(colliders2D_, &c); }

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float maxDistance) const {
  std::optional<RaycastHit> best;
  auto consider = [&](Component* c, std::optional<float> t) {
    // Only a strictly nearer hit replaces the best one. At equal distance the earlier candidate
    // stays: 3D before 2D, then by order of registration.
    if (!t || (best && *t >= best->distance)) return;
    best = RaycastHit{c, ray.GetPoint(*t), *t};
  };
  for (const auto& ref : colliders_)
    if (Collider* c = ref.get(); c && c->isActiveAndEnabled()) consider(c, c->Raycast(ray, maxDistance));
  for (const auto& ref : colliders2D_)
    if (Collider2D* c = ref.get(); c && c->isActiveAndEnabled()) consider(c, c->Raycast(ray, maxDistance));
  return best;
}

void Physics::Collect(std::map<Key, Contact>& now) const {
  auto key = [](const Component& a, const Component& b) -> Key {
    const int64_t x = a.instanceId(), y = b.instanceId();
    // The smaller id goes first, so ids 7 and 3 give {3, 7} whichever way round the pair is found,
    // and the same pair matches itself in the next step.
    return x < y ? Key{x, y} : Key{y, x};
  };
  // World boxes are computed once per collider here, not again for each pair in the loops below.
  std::vector<std::pair<BoxCollider*, OrientedBox>> boxes;
  for (const auto& ref : colliders_)
    if (auto* c = dynamic_cast<BoxCollider*>(ref.get()); c && c->isActiveAndEnabled()) boxes.emplace_back(c, c->WorldBox());
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      BoxCollider* a = boxes[i].first;
      BoxCollider* b = boxes[j].first;
      if (&a->gameObject() == &b->gameObject() || !Overlaps(boxes[i].second, boxes[j].second)) continue;
      // Puts the lower id in a, so the side that is told first does not depend on registration
      // order. The boxes were already compared, so swapping the pointers does not affect the test.
      if (a->instanceId() > b->instanceId()) std::swap(a, b);
      now[key(*a, *b)] = Contact{Ref<Component>(a), Ref<Component>(b), a->isTrigger || b->isTrigger, false};
    }
  std::vector<std::pair<BoxCollider2D*, OrientedRect>> rects;
  for (const auto& ref : colliders2D_)
    if (auto* c = dynamic_cast<BoxCollider2D*>(ref.get()); c && c->isActiveAndEnabled()) rects.emplace_back(c, c->WorldRect());
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      BoxCollider2D* a = rects[i].first;
      BoxCollider2D* b = rects[j].first;
      if (&a->gameObject() == &b->gameObject() || !Overlaps(rects[i].second, rects[j].second)) continue;
      if (a->instanceId() > b->instanceId()) std::swap(a, b);
      // The last flag records that both sides are 2D; SendOneSide relies on it to choose its
      // casts.
      now[key(*a, *b)] = Contact{Ref<Component>(a), Ref<Component>(b), a->isTrigger || b->isTrigger, true};
    }
}

namespace {

enum class Phase { Enter, Stay, Exit };

// These names are the labels under which SendToHandlers logs a handler's exception; they do not
// select the method that is called.
const char* TriggerName(Phase p, bool twoD) {
  switch (p) {
    case Phase::Enter: return twoD ? "OnTriggerEnter2D" : "OnTriggerEnter";
    case Phase::Stay: return twoD ? "OnTriggerStay2D" : "OnTriggerStay";
    default: return twoD ? "OnTriggerExit2D" : "OnTriggerExit";
  }
}
const char* CollisionName(Phase p, bool twoD) {
  switch (p) {
    case Phase::Enter: return twoD ? "OnCollisionEnter2D" : "OnCollisionEnter";
    case Phase::Stay: return twoD ? "OnCollisionStay2D" : "OnCollisionStay";
    default: return twoD ? "OnCollisionExit2D" : "OnCollisionExit";
  }
}

// Tells `self`'s object about `other`.
void SendOneSide(Component& self, Component& other, bool trigger, bool twoD, Phase p) {
  SceneObject& object = self.gameObject();
  if (trigger) {
    const char* what = TriggerName(p, twoD);
    if (twoD) {
      // The static_cast is valid only because Collect sets twoD for pairs from the 2D list alone;
      // a wrong flag would make it undefined behaviour.
      auto& o = static_cast<Collider2D&>(other);
      SendToHandlers<ITriggerHandler>(object, what, [&](ITriggerHandler& h) {
        if (p == Phase::Enter) h.OnTriggerEnter2D(o);
        else if (p == Phase::Stay) h.OnTriggerStay2D(o);
        else h.OnTriggerExit2D(o);
      });
    } else {
      auto& o = static_cast<Collider&>(other);
      SendToHandlers<ITriggerHandler>(object, what, [&](ITriggerHandler& h) {
        if (p == Phase::Enter) h.OnTriggerEnter(o);
        else if (p == Phase::Stay) h.OnTriggerStay(o);
        else h.OnTriggerExit(o);
      });
    }
    return;
  }
  const char* what = CollisionName(p, twoD);
  if (twoD) {
    // The argument describes the other side, and otherCollider is the receiver's own collider, so
    // the two swap roles when the second side is told.
    Collision2D c{Ref<Collider2D>(static_cast<Collider2D*>(&other)), Ref<Collider2D>(static_cast<Collider2D*>(&self)),
                  Ref<SceneObject>(&other.gameObject()), Ref<Transform>(&other.transform())};
    SendToHandlers<ICollisionHandler>(object, what, [&](ICollisionHandler& h) {
      if (p == Phase::Enter) h.OnCollisionEnter2D(c);
      else if (p == Phase::Stay) h.OnCollisionStay2D(c);
      else h.OnCollisionExit2D(c);
    });
  } else {
    Collision c{Ref<Collider>(static_cast<Collider*>(&other)), Ref<SceneObject>(&other.gameObject()),
                Ref<Transform>(&other.transform())};
    SendToHandlers<ICollisionHandler>(object, what, [&](ICollisionHandler& h) {
      if (p == Phase::Enter) h.OnCollisionEnter(c);
      else if (p == Phase::Stay) h.OnCollisionStay(c);
      else h.OnCollisionExit(c);
    });
  }
}

}  // namespace

void Physics::Step() {
  std::map<Key, Contact> now;
  Collect(now);
  struct Event {
    Contact contact;
    Phase phase;
  };
  // Events are gathered before any is sent, because handlers may enable, disable or destroy
  // colliders and should not disturb the maps being walked. A pair overlapping in steps 1 and 2
  // but not in 3 yields Enter, Stay, Exit, and nothing in step 4.
  std::vector<Event> events;
  for (const auto& [k, c] : now) events.push_back({c, contacts_.count(k) ? Phase::Stay : Phase::Enter});
  for (const auto& [k, c] : contacts_) {
    if (now.count(k)) continue;
    // Both sides still take part: they moved apart (a disabled or destroyed side is forgotten).
    Component* a = c.a.get();
    Component* b = c.b.get();
    // An Exit carries the stored contact, so it is reported as trigger or collision according to
    // the flags at the last overlap.
    if (a && b && a->isActiveAndEnabled() && b->isActiveAndEnabled()) events.push_back({c, Phase::Exit});
  }
  // Replaced before sending, so a handler that reads contactCount sees this step's pairs.
  contacts_ = std::move(now);
  for (const Event& e : events) {
    // A handler earlier in this pass may have destroyed either side.
    Component* a = e.contact.a.get();
    Component* b = e.contact.b.get();
    if (!a || !b) continue;
    SendOneSide(*a, *b, e.contact.trigger, e.contact.twoD, e.phase);
    // Looked up again because the handlers of the first side may just have destroyed either
    // collider.
    if (e.contact.a.get() && e.contact.b.get()) SendOneSide(*b, *a, e.contact.trigger, e.contact.twoD, e.phase);
  }
}

}  // namespace engine
