/*
 * Fills the global type registry in a single pass, however many callers ask for it.
 */
#include "engine/EngineTypes.h"

#include <mutex>

#include "engine/bt/BehaviorTree.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/media/AnimationPlayer.h"
#include "engine/media/AudioSource.h"
#include "engine/ui/UITypes.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/Renderer.h"

namespace engine {

void RegisterEngineTypes() {
  static std::once_flag once;
  // Callers on other threads wait here until the running pass ends, so the registry is complete
  // for everyone on return.
  std::call_once(once, [] {
    TypeRegistry& r = TypeRegistry::Global();
    r.Register<Transform>();
    RegisterUITypes(r);
    r.Register<AnimationPlayer>().Fields();
    r.Register<AudioSource>().Fields();
    r.Register<bt::BehaviorTreeComponent>().Fields();
    r.Register<Camera>().Fields();
    // Box colliders list the base collider's fields as well as their own.
    r.Register<BoxCollider>().Fields<Collider>().Fields();
    r.Register<BoxCollider2D>().Fields<Collider2D>().Fields();
    r.Register<Renderer>();
  });
}

}  // namespace engine
