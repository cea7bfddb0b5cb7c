/*
 * Drives one running app: RunFrame advances the time, runs hooks, component passes and coroutines
 * in a set order, and ends with the queued destroys. live_ owns the registered components while
 * the pass lists hold raw pointers to them, so destroying marks a component at once and the lists
 * are compacted later, after the frame's passes. Callbacks may add components, hooks or
 * coroutines, which is why those loops index up to a size taken beforehand. Destroy,
 * DestroyImmediate and UnloadScene meet in DestroyNow, which sends a component its closing
 * callbacks before marking it destroyed.
 */
#include "engine/core/Player.h"

#include <algorithm>

#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/app/Resources.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {
// Each player keeps the one it displaced in previous_ and puts it back in its destructor, so
// players nest like a stack.
Player* g_current = nullptr;
}

namespace detail {
uint64_t CurrentFrameCount() { return g_current ? g_current->time().frameCount() : 0; }
double CurrentGameTime() { return g_current ? g_current->time().time() : 0.0; }
}  // namespace detail

// time_ is built from *clock_, so clock_ has to stay declared before it. previous_ takes the old
// g_current before the body replaces it.
Player::Player(PlayerOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      time_(*clock_),
      previous_(g_current) {
  g_current = this;
  application_ = std::make_unique<Application>(options.platform, std::move(options.folders));
  preferences_ = std::make_unique<Preferences>(std::filesystem::path(application_->persistentDataPath()));
  resources_ = std::make_unique<Resources>(std::filesystem::path(application_->dataPath()));
  scenes_.push_back(std::make_unique<Scene>(*this, "Main"));
  activeScene_ = scenes_.back().get();
  scenes_.push_back(std::make_unique<Scene>(*this, "DontDestroyOnLoad"));
  persistentScene_ = scenes_.back().get();
}

Player::~Player() {
  // Runs while scenes, resources and preferences still exist, since quit and destroy handlers may
  // use them.
  Shutdown();
  coroutines_.clear();
  // The pass lists hold raw pointers, so they are emptied before live_ lets go of the components.
  ClearPasses();
  live_.clear();
  scenes_.clear();
  // Client state may refer to resources and preferences; it goes first.
  state_.Clear();
  resources_.reset();
  preferences_.reset();
  if (g_current == this) g_current = previous_;
}

Player& Player::Current() {
  if (!g_current) throw std::logic_error("no player is running");
  return *g_current;
}

Player* Player::TryCurrent() { return g_current; }

Preferences& Player::preferences() { return *preferences_; }
Resources& Player::resources() { return *resources_; }

Scene& Player::CreateScene(const std::string& name) {
  scenes_.push_back(std::make_unique<Scene>(*this, name));
  return *scenes_.back();
}

void Player::SetActiveScene(Scene& scene) { activeScene_ = &scene; }

std::vector<Scene*> Player::scenes() {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  return out;
}

void Player::UnloadScene(Scene& scene) {
  // The persistent scene cannot be unloaded; the call is ignored.
  if (&scene == persistentScene_) return;
  // Iterates over a copy, because DestroyNow detaches each root and so removes it from
  // scene.roots_.
  auto roots = scene.roots_;
  for (auto& r : roots) DestroyNow(r.get());
  scene.loaded_ = false;
  if (activeScene_ == &scene) {
    activeScene_ = nullptr;
    // There is no break, so the last loaded candidate wins: with Main, A and B created in that
    // order and A active, unloading A makes B active.
    for (auto& s : scenes_)
      if (s.get() != &scene && s.get() != persistentScene_ && s->loaded_) activeScene_ = s.get();
  }
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& s) { return s.get() == &scene; });
  // Keeps the scene object alive until the function returns, so the caller's reference stays valid
  // up to that point.
  std::unique_ptr<Scene> dying;
  if (it != scenes_.end()) {
    dying = std::move(*it);
    scenes_.erase(it);
  }
  // activeScene() dereferences its pointer, so an empty scene is created when no other loaded one
  // can take over.
  if (!activeScene_) {
    scenes_.push_back(std::make_unique<Scene>(*this, "Untitled"));
    activeScene_ = scenes_.back().get();
  }
}

void Player::DontDestroyOnLoad(SceneObject& object) {
  // Climbs to the topmost parent, because only roots belong to a scene's list; the whole tree
  // moves, not just the given object.
  SceneObject* root = &object;
  while (root->parent()) root = root->parent();
  if (root->scene() == persistentScene_) return;
  persistentScene_->AddRoot(std::static_pointer_cast<SceneObject>(root->shared_from_this()));
}

// gameObject_ and the owner's transform_ must be set before this call, since they decide whether
// the component is a transform. Transforms still enter live_, so they are owned and compacted like
// the rest.
void Player::RegisterComponent(const std::shared_ptr<Component>& component) {
  live_.push_back(component);
  Component* c = component.get();
  // An object's transform only holds its placement: the frame passes never visit it.
  if (c->gameObject_ && static_cast<Component*>(c->gameObject_->transform_) == c) return;
  pendingStart_.push_back(c);
  fixedUpdatePass_.push_back(c);
  updatePass_.push_back(c);
  lateUpdatePass_.push_back(c);
}

template <class F>
void Player::RunPass(std::vector<Component*>& list, uint8_t skipBit, F&& f) {
  // Components added during the pass wait for the next frame.
  const size_t n = list.size();
  bool leaving = false;
  for (size_t i = 0; i < n; ++i) {
    // The components lie apart in memory and each visit is short: fetch the next ones' state
    // (the object header, the flags and the scene object) while this one runs.
    if (i + 2 < n) {
      // Two ahead is only prefetched; the line below reads gameObject_ from the component one
      // ahead, whose memory was requested a step earlier.
      __builtin_prefetch(list[i + 2]);
      __builtin_prefetch(reinterpret_cast<const char*>(list[i + 2]) + 64);
    }
    if (i + 1 < n) __builtin_prefetch(list[i + 1]->gameObject_);
    Component* c = list[i];
    // The component is only noted here and erased after the loop, so that indexes stay valid
    // during the pass.
    if (c->skipPasses_ & skipBit) {
      leaving = true;
      continue;
    }
    // isActiveAndEnabled, read in place.
    if (c->started_ && c->enabled_ && !c->destroyed() && c->gameObject_->activeInHierarchy_) f(*c);
  }
  if (leaving) {
    std::erase_if(list, [skipBit](Component* c) {
      if ((c->skipPasses_ & skipBit) == 0) return false;
      // Records that the component really left this list. RejoinPass relies on it to avoid
      // entering a component twice.
      c->leftPasses_ |= skipBit;
      return true;
    });
  }
}

void Player::RejoinPass(Component& component, uint8_t skipBit) {
  // A component that asked to skip but has not yet been dropped by RunPass is still in the list,
  // so there is nothing to add. The skip bit itself is not cleared here; if it is still set, the
  // next run drops the component again.
  if (component.destroyed() || (component.leftPasses_ & skipBit) == 0) return;
  component.leftPasses_ &= static_cast<uint8_t>(~skipBit);
  std::vector<Component*>& list = skipBit == Component::kSkipFixedUpdate ? fixedUpdatePass_
                                   : skipBit == Component::kSkipUpdate   ? updatePass_
                                                                          : lateUpdatePass_;
  list.push_back(&component);
}

void Player::StartPending() {
  // Start runs once, before the first Update, for every component that is active and enabled
  // by then; the others wait in the list.
  const size_t n = pendingStart_.size();
  bool started = false;
  for (size_t i = 0; i < n; ++i) {
    Component* c = pendingStart_[i];
    if (c->started_ || !c->isActiveAndEnabled()) continue;
    // Set before the call, so Start is not repeated if it fails. Components that Start adds lie
    // beyond n and wait for the next frame.
    c->started_ = true;
    started = true;
    detail::InvokeSafely(*c, "Start", [c] { c->Start(); });
  }
  if (started) std::erase_if(pendingStart_, [](const Component* c) { return c->started_; });
}

// Unlike RunPass this does not look at started_, so a component whose Start is still pending is
// visited too, and so are transforms.
template <class F>
void Player::ForEachLive(F&& f) {
  const size_t n = live_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = live_[i].get();
    if (c->isActiveAndEnabled()) f(*c);
  }
}

void Player::RunFrame() {
  time_.BeginFrame();
  RunHooks(FramePhase::Early);

  // Fixed steps up to the frame's game time, at most maximumDeltaTime's worth per frame.
  int steps = 0;
  // The quotient is cut to a whole number: 0.1 / 0.03 gives 3 steps. The lower bound of 1 lets
  // fixed time advance even when the step is longer than maximumDeltaTime.
  const int maxSteps = std::max(1, static_cast<int>(time_.maximumDeltaTime() / time_.fixedDeltaTime()));
  // The small tolerance keeps a step that is due exactly now from slipping to the next frame
  // through rounding of the summed times.
  while (time_.fixedTime() + time_.fixedDeltaTime() <= time_.time() + 1e-9 && steps < maxSteps) {
    time_.StepFixed();
    ++steps;
    RunPass(fixedUpdatePass_, Component::kSkipFixedUpdate,
            [](Component& c) { detail::InvokeSafely(c, "FixedUpdate", [&c] { c.FixedUpdate(); }); });
    RunHooks(FramePhase::FixedStep);
  }
  // Fixed time moves on without FixedUpdate or hooks. With a step of 0.03, a cap of 3 and game
  // time 0.2, fixed time runs from 0 to 0.09 and then jumps to 0.18.
  if (steps == maxSteps) {
    // Drop what a stall left behind instead of catching up over many frames.
    while (time_.fixedTime() + time_.fixedDeltaTime() <= time_.time()) time_.StepFixed();
  }

  // Comes after the fixed steps, and RunPass skips components that have not started, so a new
  // component's first FixedUpdate falls in a later frame than its Start.
  StartPending();
  RunPass(updatePass_, Component::kSkipUpdate,
          [](Component& c) { detail::InvokeSafely(c, "Update", [&c] { c.Update(); }); });
  ResumeCoroutines();
  RunPass(lateUpdatePass_, Component::kSkipLateUpdate,
          [](Component& c) { detail::InvokeSafely(c, "LateUpdate", [&c] { c.LateUpdate(); }); });
  RunHooks(FramePhase::Late);
  // Stays last: the raw pointers in the pass lists may only be erased once the passes are over.
  RunDeferredDestroys();
}

void Player::RunHooks(FramePhase phase) {
  // Hooks removed meanwhile are only cleared here and dropped afterwards, so removing one never
  // shifts the list under the loop; hooks added meanwhile wait for the next run.
  ++runningHooks_;
  const size_t n = hooks_.size();
  for (size_t i = 0; i < n; ++i) {
    if (hooks_[i].phase != phase || !hooks_[i].hook) continue;
    // The copy keeps the callable alive when RemoveHook clears the entry or AddHook reallocates
    // the list during the call.
    Hook hook = hooks_[i].hook;  // a hook may remove itself
    try {
      hook();
    } catch (const std::exception& e) {
      Log::Error("Frame hook failed: {0}", e.what());
    }
  }
  // Counts nested runs, so that only the outermost one compacts the list.
  if (--runningHooks_ == 0)
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const HookEntry& h) { return !h.hook; }),
                 hooks_.end());
}

int Player::AddHook(FramePhase phase, Hook hook) {
  const int id = nextHookId_++;
  hooks_.push_back({id, phase, std::move(hook)});
  return id;
}

// An unknown id has no effect. While hooks are running the entry is just emptied, and RunHooks
// erases it afterwards.
void Player::RemoveHook(int id) {
  for (auto& h : hooks_)
    if (h.id == id) h.hook = nullptr;
  if (runningHooks_ == 0)
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const HookEntry& h) { return !h.hook; }),
                 hooks_.end());
}

CoroutineHandle Player::StartCoroutine(Component* owner, Coroutine coroutine) {
  auto handle = coroutine.release();
  if (!handle) return {};
  auto task = std::make_shared<detail::CoroutineTask>();
  task->root = handle;
  task->current = handle;
  task->owner = owner;
  handle.promise().task = task.get();
  // Listed before the first resume, so a StopCoroutines call made by the coroutine itself already
  // finds it.
  coroutines_.push_back(task);
  CoroutineHandle result{task};
  // Runs synchronously up to the first suspension.
  task->ready = nullptr;
  task->current.resume();
  // The coroutine can finish or fail within the first resume. The error is logged here and does
  // not reach the caller; the finished task stays listed until ResumeCoroutines compacts.
  if (task->finished && task->error) {
    try {
      std::rethrow_exception(task->error);
    } catch (const std::exception& e) {
      Log::Error("Coroutine failed: {0}", e.what());
    } catch (...) {
      Log::Error("Coroutine failed: unknown error");
    }
  }
  return result;
}

void Player::ResumeCoroutines() {
  const size_t n = coroutines_.size();
  for (size_t i = 0; i < n; ++i) {
    // Holds its own reference, since the resumed code may start coroutines and reallocate the
    // list.
    auto task = coroutines_[i];
    if (task->finished || task->stopped) continue;
    if (task->ready && !task->ready()) continue;
    // Cleared before resuming, so a suspension that sets no condition of its own is resumed on the
    // next frame instead of waiting on the old condition.
    task->ready = nullptr;
    task->current.resume();
    if (task->finished && task->error) {
      try {
        std::rethrow_exception(task->error);
      } catch (const std::exception& e) {
        Log::Error("Coroutine failed: {0}", e.what());
      } catch (...) {
        Log::Error("Coroutine failed: unknown error");
      }
    }
  }
  coroutines_.erase(std::remove_if(coroutines_.begin(), coroutines_.end(),
                                   [](const auto& t) { return t->finished || t->stopped; }),
                    coroutines_.end());
}

// Only sets a flag; ResumeCoroutines erases the tasks after its loop, so a coroutine may stop
// itself or others while that loop runs.
void Player::StopCoroutines(Component* owner) {
  for (auto& t : coroutines_)
    if (t->owner == owner) t->stopped = true;
}

void Player::StopCoroutine(const CoroutineHandle& handle) {
  if (auto t = handle.task().lock()) t->stopped = true;
}

size_t Player::runningCoroutines() const {
  return static_cast<size_t>(std::count_if(coroutines_.begin(), coroutines_.end(),
                                           [](const auto& t) { return !t->finished && !t->stopped; }));
}

void Player::Destroy(Object* object) {
  if (!object || object->destroyed()) return;
  // The weak reference does not prolong the object's life. Queuing an object twice is harmless,
  // because DestroyNow ignores the second request.
  pendingDestroy_.push_back(object->weak_from_this());
}

void Player::DestroyImmediate(Object* object) {
  if (!object || object->destroyed()) return;
  DestroyNow(object);
}

void Player::RunDeferredDestroys() {
  // Destroying may queue more (OnDestroy handlers); those run in the same pass.
  for (size_t i = 0; i < pendingDestroy_.size(); ++i) {
    if (auto obj = pendingDestroy_[i].lock()) DestroyNow(obj.get());
  }
  pendingDestroy_.clear();
  // The flag is also set by DestroyImmediate and UnloadScene, whose components are dropped from
  // the lists here as well.
  if (!liveDirty_) return;
  liveDirty_ = false;
  auto gone = [](const Component* c) { return c->destroyed(); };
  // The raw lists come before live_, because the test reads each component and live_ may hold its
  // last reference.
  std::erase_if(pendingStart_, gone);
  std::erase_if(fixedUpdatePass_, gone);
  std::erase_if(updatePass_, gone);
  std::erase_if(lateUpdatePass_, gone);
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](const auto& c) { return c->destroyed(); }),
              live_.end());
}

void Player::DestroyNow(Object* object) {
  if (!object || object->destroyed()) return;
  // Detaching or removing may drop the owner's reference, so this one keeps the object valid to
  // the end.
  auto keep = object->shared_from_this();
  if (auto* so = dynamic_cast<SceneObject*>(object)) {
    DestroyObjectTree(*so, true);
    // Needs scene_ to find the root list, so scene_ is cleared afterwards. Only the top of the
    // destroyed tree is detached.
    so->DetachFromParent();
    so->scene_ = nullptr;
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    if (c == static_cast<Component*>(&c->gameObject().transform())) {
      Log::Error("Destroying the transform is not allowed; destroy the object instead.");
      return;
    }
    DestroyComponentNow(*c, true);
    c->gameObject().RemoveComponent(c);
  }
}

void Player::DestroyComponentNow(Component& c, bool notify) {
  if (c.destroyed()) return;
  // OnDisable goes only to a component that was sent OnEnable, and OnDestroy only to one that was
  // sent Awake.
  if (notify && c.enableNotified_) {
    c.enableNotified_ = false;
    detail::InvokeSafely(c, "OnDisable", [&c] { c.OnDisable(); });
  }
  if (notify && c.awoken_) detail::InvokeSafely(c, "OnDestroy", [&c] { c.OnDestroy(); });
  // Follows the handlers, so coroutines started in them are stopped too. Marking comes after that,
  // so handles to the component still resolve inside OnDestroy.
  StopCoroutines(&c);
  c.MarkDestroyed();
  liveDirty_ = true;
}

void Player::DestroyObjectTree(SceneObject& object, bool notify) {
  if (object.destroyed()) return;
  // Children go before their parent's components. Both lists are copied because handlers may
  // change them.
  auto children = object.children_;
  for (auto& child : children) DestroyObjectTree(*child, notify);
  auto comps = object.components_;
  for (auto& c : comps) DestroyComponentNow(*c, notify);
  object.activeInHierarchy_ = false;
  object.MarkDestroyed();
}

void Player::SendApplicationPause(bool paused) {
  ForEachLive([paused](Component& c) {
    detail::InvokeSafely(c, "OnApplicationPause", [&] { c.OnApplicationPause(paused); });
  });
}

void Player::SendApplicationFocus(bool focused) {
  ForEachLive([focused](Component& c) {
    detail::InvokeSafely(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(focused); });
  });
}

void Player::Shutdown() {
  if (shutDown_) return;
  // Set first, so a nested call, or the destructor's after an explicit one, does nothing.
  shutDown_ = true;
  // Every quit notification is sent before the first object is destroyed, so handlers still find
  // the scenes intact.
  ForEachLive([](Component& c) { detail::InvokeSafely(c, "OnApplicationQuit", [&] { c.OnApplicationQuit(); }); });
  for (auto& s : scenes_) {
    auto roots = s->roots_;
    for (auto& r : roots) DestroyNow(r.get());
  }
  coroutines_.clear();
  ClearPasses();
  live_.clear();
}

void Player::ClearPasses() {
  pendingStart_.clear();
  fixedUpdatePass_.clear();
  updatePass_.clear();
  lateUpdatePass_.clear();
}

}  // namespace engine
