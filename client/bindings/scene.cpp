// The scene components: the tutorial's guidance masks (CircleGuidance, RectGuidance, FollowMask,
// GuidanceEventPenetrate), the area and building markers (AreaType, AreaIndicator,
// AreaIndicatorMgr, BuildSign, WaitBuildSign, RubbishIndicator, RolePosIndctr), DragAndPoint with
// the engine's ScrollRect, BindVisible, Rotate and RotateTask.
#include <functional>
#include <memory>
#include <vector>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "engine/ui/ScrollRect.h"
#include "engine/world/Camera.h"
#include "scene/AreaIndicator.h"
#include "scene/AreaIndicatorMgr.h"
#include "scene/BindVisible.h"
#include "scene/BuildSign.h"
#include "scene/CircleGuidance.h"
#include "scene/DragAndPoint.h"
#include "scene/FollowMask.h"
#include "scene/GuidanceEventPenetrate.h"
#include "scene/RectGuidance.h"
#include "scene/RolePosIndctr.h"
#include "scene/Rotate.h"
#include "scene/RotateTask.h"
#include "scene/RubbishIndicator.h"
#include "scene/WaitBuildSign.h"

namespace bindings {

// Registers the scene's component types with the Lua environment, so that scripts can reach their
// fields and methods by name. Each class gets a builder: Base names the parent type, and the
// chained calls add members to it. Object references are held in C++ as Ref<T> but cross to Lua as
// plain pointers, so a getter calls get() and a setter wraps the pointer in a new Ref. The
// accessor lambdas capture nothing and work on the instance they are handed, so nothing here
// touches a component until a script uses it.
void BindSceneComponents(engine::lua::LuaEnv& env) {
  using engine::Image;
  using engine::Ref;
  using engine::ScrollRect;

  // Scripts can name just the values listed here, so another MovementType enumerator needs its own
  // entry before Lua can use it by name.
  env.Enum<ScrollRect::MovementType>("engine.ScrollRect.MovementType",
                                     {{"Unrestricted", ScrollRect::MovementType::Unrestricted},
                                      {"Clamped", ScrollRect::MovementType::Clamped}});
  // BindFields takes the class builder and hands it back, which is why the member calls continue
  // after its closing parenthesis. The content property is written out by hand because it is
  // stored as a Ref, and its setter only swaps that reference.
  engine::lua::BindFields<ScrollRect>(env.Class<ScrollRect>("engine.ScrollRect").Base<engine::Component>())
      .Property("content", [](const ScrollRect& s) { return s.content.get(); },
                [](ScrollRect& s, engine::RectTransform* c) { s.content = Ref<engine::RectTransform>(c); })
      .Property("dragging", &ScrollRect::dragging)
      .Method("OnBeginDrag", &ScrollRect::OnBeginDrag, {"eventData"})
      .Method("OnDrag", &ScrollRect::OnDrag, {"eventData"})
      .Method("OnEndDrag", &ScrollRect::OnEndDrag, {"eventData"});

  // The targetImage property has a getter and no setter, so a script changes the target through
  // SetTargetImage and not by assignment.
  env.Class<GuidanceEventPenetrate>("GuidanceEventPenetrate")
      .Base<engine::Component>()
      .Property("targetImage", [](const GuidanceEventPenetrate& g) { return g.targetImage.get(); })
      .Method("SetTargetImage", &GuidanceEventPenetrate::SetTargetImage, {"target"})
      .Method("IsRaycastLocationValid", [](GuidanceEventPenetrate& g, const glm::vec2& sp, engine::Camera* camera) {
        // Passes the point and the camera straight through and returns the component's own answer;
        // no check is made here, so a null camera reaches the method as it is.
        return g.IsRaycastLocationValid(sp, camera);
      }, {"sp", "camera"});

  // The instance lambda asks for the current object at each read, so no pointer is fixed at
  // registration time. Assigning target replaces the stored reference and does nothing else,
  // whereas Init receives the target and the callback together. Since callBack is bound as a
  // field, a script can also replace it on its own.
  env.Class<CircleGuidance>("CircleGuidance")
      .Doc("The tutorial's round hole: shrinks onto the target image, then calls back once")
      .Base<engine::Component>()
      .StaticProperty("instance", [] { return CircleGuidance::instance(); })
      .Property("target", [](const CircleGuidance& c) { return c.target.get(); },
                [](CircleGuidance& c, Image* i) { c.target = Ref<Image>(i); })
      .Field("targetPos", &CircleGuidance::targetPos)
      .Field("callBack", &CircleGuidance::callBack)
      .Method("Init", &CircleGuidance::Init, {"target", "callBack"})
      .Method("OnFinished", &CircleGuidance::OnFinished)
      .Property("radius", &CircleGuidance::radius)
      .Property("currentRadius", &CircleGuidance::currentRadius)
      .Property("isAniPlay", &CircleGuidance::isAniPlay);

  // Works like CircleGuidance, except that Init takes no callback and none is exposed. The hole is
  // described by separate X and Y offsets, each with a target and a current value, where the
  // circle has a single radius.
  env.Class<RectGuidance>("RectGuidance")
      .Doc("The tutorial's rectangular hole: shrinks onto the target image's rectangle and follows it")
      .Base<engine::Component>()
      .StaticProperty("instance", [] { return RectGuidance::instance(); })
      .Property("target", [](const RectGuidance& r) { return r.target.get(); },
                [](RectGuidance& r, Image* i) { r.target = Ref<Image>(i); })
      .Method("Init", &RectGuidance::Init, {"target"})
      .Property("targetOffsetX", &RectGuidance::targetOffsetX)
      .Property("targetOffsetY", &RectGuidance::targetOffsetY)
      .Property("currentOffsetX", &RectGuidance::currentOffsetX)
      .Property("currentOffsetY", &RectGuidance::currentOffsetY);

  // There is no Init here: a script sets the followed object by assigning target, which takes a
  // SceneObject and not an Image as the two guidance classes do.
  env.Class<FollowMask>("FollowMask")
      .Doc("A round tutorial hole that follows a target object's image every frame")
      .Base<engine::Component>()
      .Property("target", [](const FollowMask& f) { return f.target.get(); },
                [](FollowMask& f, engine::SceneObject* o) { f.target = Ref<engine::SceneObject>(o); });

  env.Enum<AreaType>("AreaType", {{"School", AreaType::School},
                                  {"Area", AreaType::Area},
                                  {"Build", AreaType::Build},
                                  {"Device", AreaType::Device}});
  // Doc and Base are applied inside the BindFields call, and the members that need conversion are
  // chained on its result. GetArea takes both an id and an area type, matching the lookup by id
  // and kind.
  engine::lua::BindFields<AreaIndicator>(env.Class<AreaIndicator>("AreaIndicator")
      .Doc("A node of the scene's area hierarchy (school, area, building, device), found by id and kind").Base<engine::Component>())
      .Property("selfTransform", [](const AreaIndicator& a) { return a.selfTransform.get(); },
                [](AreaIndicator& a, engine::Transform* t) { a.selfTransform = Ref<engine::Transform>(t); })
      .Field("areaType", &AreaIndicator::areaType)
      .Property("childArea",
                [](const AreaIndicator& a) {
                  // Builds a new list on each read. Adding to or removing from the returned list
                  // leaves the component unchanged; a script must assign the whole list back.
                  std::vector<AreaIndicator*> list;
                  for (const auto& c : a.childArea) list.push_back(c.get());
                  return list;
                },
                [](AreaIndicator& a, const std::vector<AreaIndicator*>& list) {
                  // Assignment replaces the children instead of appending. With A and B stored,
                  // assigning A, B, C empties the vector first and ends with three entries;
                  // without the clear it would hold five. Order and duplicates are kept as given,
                  // and an empty list removes all children.
                  a.childArea.clear();
                  for (AreaIndicator* c : list) a.childArea.emplace_back(c);
                })
      .Method("GetTransform", &AreaIndicator::GetTransform)
      .Method("GetArea", &AreaIndicator::GetArea, {"id", "areaTp"});
  // Registers the type and its base alone, so scripts get no members of its own from this binding.
  env.Class<AreaIndicatorMgr>("AreaIndicatorMgr").Base<engine::Component>();
  env.Class<RolePosIndctr>("RolePosIndctr")
      .Doc("Marks a place where a role stands, found by type").Base<engine::Component>();
  engine::lua::BindFields<BuildSign>(env.Class<BuildSign>("BuildSign")
      .Doc("Marks a building of the scene with its id and type").Base<engine::Component>());
  engine::lua::BindFields<WaitBuildSign>(env.Class<WaitBuildSign>("WaitBuildSign")
      .Doc("Marks the place of a building still to come with its id and type").Base<engine::Component>());
  // GetBuildId is chained after the BindFields parenthesis closes, so it joins the same class as
  // the generated fields.
  engine::lua::BindFields<RubbishIndicator>(env.Class<RubbishIndicator>("RubbishIndicator")
      .Doc("Marks rubbish that belongs to a building").Base<engine::Component>())
      .Method("GetBuildId", &RubbishIndicator::GetBuildId);

  // Offers the same three drag handlers as ScrollRect, plus the pointer press. The list it works
  // with is held in anotherScrollRect, which scripts can read and replace.
  env.Class<DragAndPoint>("DragAndPoint")
      .Doc("An item of a scroll list that takes a press and still lets the list scroll")
      .Base<engine::Component>()
      .Property("anotherScrollRect", [](const DragAndPoint& d) { return d.anotherScrollRect.get(); },
                [](DragAndPoint& d, ScrollRect* s) { d.anotherScrollRect = Ref<ScrollRect>(s); })
      .Field("UE", &DragAndPoint::UE)
      .Method("OnBeginDrag", &DragAndPoint::OnBeginDrag, {"eventData"})
      .Method("OnDrag", &DragAndPoint::OnDrag, {"eventData"})
      .Method("OnEndDrag", &DragAndPoint::OnEndDrag, {"eventData"})
      .Method("OnPointerDown", &DragAndPoint::OnPointerDown, {"eventData"});

  // The ldb reference names the behaviour that is told of visibility changes; the setter only
  // stores it and sends no notification itself.
  env.Class<BindVisible>("BindVisible")
      .Doc("Passes its object's visibility changes on to a dynamic Lua behaviour elsewhere")
      .Base<engine::Component>()
      .Property("ldb", [](const BindVisible& b) { return b.ldb.get(); },
                [](BindVisible& b, LuaDynamicBehaviour* l) { b.ldb = Ref<LuaDynamicBehaviour>(l); });
  env.Class<Rotate>("Rotate")
      .Doc("Spins its object around y at 100 degrees per second of game time").Base<engine::Component>();
  // Only behaviorTree is bound as a plain field; intervalId and moving go through Property with a
  // single accessor each.
  env.Class<RotateTask>("RotateTask")
      .Doc("Start-up set-up of an object that runs a behaviour tree")
      .Base<engine::Component>()
      .Field("behaviorTree", &RotateTask::behaviorTree)
      .Property("intervalId", &RotateTask::intervalId)
      .Property("moving", &RotateTask::moving);
}

}  // namespace bindings
