// One running app: scenes, time, coroutines, application facts, preferences, built-in resources
// and the process-wide state of the client layer (and of engine services above this folder: the
// screen, the navigation mesh, built-in templates). RunFrame() advances one frame:
// early hooks (input, web transfers) -> fixed steps (FixedUpdate, then fixed-step hooks such as
// the physics contacts) -> Start/Update -> coroutine resumes -> LateUpdate -> late hooks ->
// deferred destroys.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/core/Coroutine.h"
#include "engine/core/ProcessState.h"
#include "engine/core/Time.h"

namespace engine {

class Component;
class SceneObject;
class Scene;
class Object;
class Preferences;
class Resources;

struct PlayerOptions {
  AppFolders folders;
  RuntimePlatform platform = RuntimePlatform::Android;
  // Null: the steady clock. Tests pass a ManualClock they keep a pointer to.
  std::shared_ptr<Clock> clock;
};

// Early: before the fixed steps. FixedStep: after each fixed step's FixedUpdate pass. Late: after
// LateUpdate.
enum class FramePhase { Early, FixedStep, Late };

class Player {
 public:
  explicit Player(PlayerOptions options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The player whose frame is running (the newest one alive). Client statics live in its state.
  static Player& Current();
  static Player* TryCurrent();

  void RunFrame();
  // Delivers OnApplicationQuit to every component, then destroys every scene object.
  void Shutdown();

  Time& time() { return time_; }
  const Clock& clock() const { return *clock_; }
  Application& application() { return *application_; }
  Preferences& preferences();
  Resources& resources();
  ProcessState& state() { return state_; }

  // Scenes. The active scene receives new root objects; objects marked to persist move to the
  // scene that survives scene loads.
  Scene& activeScene() { return *activeScene_; }
  Scene& persistentScene() { return *persistentScene_; }
  Scene& CreateScene(const std::string& name);
  void SetActiveScene(Scene& scene);
  // Unloads a scene: its objects are destroyed at once (OnDisable/OnDestroy).
  void UnloadScene(Scene& scene);
  std::vector<Scene*> scenes();
  void DontDestroyOnLoad(SceneObject& object);

  // Destroys at the end of the frame (components first get OnDisable, then OnDestroy).
  void Destroy(Object* object);
  void DestroyImmediate(Object* object);

  // Notifications from the host.
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);

  // Work that runs once per frame outside any component (the web transfer pump, input).
  using Hook = std::function<void()>;
  int AddHook(FramePhase phase, Hook hook);
  void RemoveHook(int id);

  // Coroutine scheduling (used by Component::StartCoroutine).
  CoroutineHandle StartCoroutine(Component* owner, Coroutine coroutine);
  void StopCoroutines(Component* owner);
  void StopCoroutine(const CoroutineHandle& handle);
  size_t runningCoroutines() const;

  // Registration of live components for the frame passes (called by SceneObject).
  void RegisterComponent(const std::shared_ptr<Component>& component);
  // Puts a live component that left a frame pass back at the end of that pass's list.
  void RejoinPass(Component& component, uint8_t skipBit);

 private:
  template <class F>
  void ForEachLive(F&& f);
  // One frame pass over the components that take part in it (those that asked to skip it leave
  // the list the first time it is run after they asked).
  template <class F>
  void RunPass(std::vector<Component*>& list, uint8_t skipBit, F&& f);
  void StartPending();
  void ClearPasses();
  void ResumeCoroutines();
  void RunDeferredDestroys();
  void DestroyNow(Object* object);
  void DestroyObjectTree(SceneObject& object, bool notify);
  void DestroyComponentNow(Component& component, bool notify);
  void RunHooks(FramePhase phase);

  std::shared_ptr<Clock> clock_;
  Time time_;
  Player* previous_ = nullptr;
  ProcessState state_;
  std::unique_ptr<Application> application_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<Resources> resources_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* activeScene_ = nullptr;
  Scene* persistentScene_ = nullptr;
  std::vector<std::shared_ptr<Component>> live_;
  // The frame passes' lists, in registration order; the components are kept alive by live_ and
  // leave the lists before they leave live_.
  std::vector<Component*> pendingStart_;
  std::vector<Component*> fixedUpdatePass_;
  std::vector<Component*> updatePass_;
  std::vector<Component*> lateUpdatePass_;
  bool liveDirty_ = false;  // a component was destroyed since the lists were last compacted
  std::vector<std::shared_ptr<detail::CoroutineTask>> coroutines_;
  std::vector<std::weak_ptr<Object>> pendingDestroy_;
  struct HookEntry {
    int id;
    FramePhase phase;
    Hook hook;
  };
  std::vector<HookEntry> hooks_;
  int nextHookId_ = 1;
  int runningHooks_ = 0;
  bool shutDown_ = false;
};

}  // namespace engine
