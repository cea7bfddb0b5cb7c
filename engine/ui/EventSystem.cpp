/*
 * Turns queued pointer and navigation input into calls on the UI components' handler interfaces.
 * Input methods append to a queue, and a frame hook has the player's current event system drain it
 * early in the frame. Each pointer input first updates position, raycast and hover state, then
 * runs the press, drag, release or scroll step, all sharing one pointer record that handlers also
 * receive. Submit, cancel and navigation go to the selected object instead, without climbing to
 * its ancestors. Handlers may queue more input or change components while this runs, so state is
 * often read again after a call.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/world/Camera.h"
#include "engine/world/PointerInput.h"

namespace engine {
namespace {

// The enabled event systems of a player (the latest is current) and the frame hook that hands
// them their queued input.
struct EventSystems {
  // Ordered by when they were enabled. Entries may have expired, so readers must test each one.
  std::vector<Ref<EventSystem>> enabled;
  // The hook and the raycast callback are added once per player and look up the current system
  // when they run, so they keep working as event systems come and go.
  bool hooked = false;
};

EventSystems& Registry(Player& player) { return player.state().Get<EventSystems>(); }

// The cast is from the component to an interface it may also derive from, so no registration of
// handlers is needed.
template <class H>
bool HasHandler(const SceneObject& object) {
  for (const auto& c : object.components())
    if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) return true;
  return false;
}

// The first object from `object` up through its ancestors with a live handler of kind H.
template <class H>
SceneObject* GetEventHandler(SceneObject* object) {
  for (SceneObject* o = object; o; o = o->parent())
    if (HasHandler<H>(*o)) return o;
  return nullptr;
}

// Calls f on every live handler of kind H on the object; true when there was one.
template <class H, class F>
bool Execute(SceneObject* object, const char* what, F&& f) {
  if (!object || object->destroyed()) return false;
  auto comps = object->components();  // a copy: handlers may add or remove components
  bool any = false;
  for (auto& c : comps) {
    // Tested just before each call, since an earlier handler in this loop may have disabled or
    // destroyed a later component.
    if (!c->isActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<H*>(c.get())) {
      any = true;
      detail::InvokeSafely(*c, what, [&] { f(*h); });
    }
  }
  return any;
}

// The nearest object with a handler takes the event and its ancestors don't see it. The returned
// object tells the caller who took it, null when nobody did.
template <class H, class F>
SceneObject* ExecuteHierarchy(SceneObject* object, const char* what, F&& f) {
  SceneObject* target = GetEventHandler<H>(object);
  if (target) Execute<H>(target, what, f);
  return target;
}

// Counts an object as its own ancestor; a null object has none.
bool IsAncestorOrSelf(const SceneObject* ancestor, const SceneObject* object) {
  for (const SceneObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

SceneObject* BaseEventData::selectedObject() const {
  return eventSystem ? eventSystem->currentSelectedGameObject() : nullptr;
}

EventSystem* EventSystem::Of(Player& player) {
  auto& list = Registry(player).enabled;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (EventSystem* es = it->get()) return es;
  return nullptr;
}

EventSystem* EventSystem::current() {
  Player* p = Player::TryCurrent();
  return p ? Of(*p) : nullptr;
}

// Looks at enabled systems, so a player whose event system is disabled gets a second one.
EventSystem& EventSystem::Ensure(Player& player) {
  if (EventSystem* es = Of(player)) return *es;
  auto object = SceneObject::Create("EventSystem");
  return *object->AddComponent<EventSystem>();
}

EventSystem::~EventSystem() = default;

void EventSystem::OnEnable() {
  Player& p = player();
  auto& reg = Registry(p);
  // Dropping expired entries first keeps the list short. Appending then makes this system the
  // current one, until a later one is enabled or this one is disabled.
  std::erase_if(reg.enabled, [](const Ref<EventSystem>& r) { return !r; });
  reg.enabled.emplace_back(this);
  if (!reg.hooked) {
    reg.hooked = true;
    p.AddHook(FramePhase::Early, [&p] {
      if (EventSystem* es = EventSystem::Of(p)) es->ProcessInput();
    });
    // Lets the world's pointer input ask whether UI lies at a point. Without an enabled event
    // system the answer is no.
    PointerInput::Of(p).SetUIRaycast([&p](const glm::vec2& point) {
      EventSystem* es = EventSystem::Of(p);
      return es && !es->RaycastAll(point).empty();
    });
  }
}

void EventSystem::OnDisable() {
  auto& reg = Registry(player());
  std::erase_if(reg.enabled, [this](const Ref<EventSystem>& r) { return !r || r.get() == this; });
}

void EventSystem::Update() {
  // Several systems may be enabled at once; the test keeps the older ones from notifying their
  // selections too.
  if (Of(player()) != this || !sendNavigationEvents) return;
  BaseEventData data(this);
  Execute<IUpdateSelectedHandler>(selected_.get(), "OnUpdateSelected", [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
}

void EventSystem::Queue(Input input) { queue_.push_back(input); }

// The world's pointer state changes at once, while the UI's handlers wait for ProcessInput.
// PointerUp and PointerMove follow the same split.
void EventSystem::PointerDown(const glm::vec2& position) {
  auto& world = PointerInput::Of(player());
  world.SetPosition(position);
  world.SetPressed(true);
  Queue({InputKind::Down, position});
}

void EventSystem::PointerUp(const glm::vec2& position) {
  auto& world = PointerInput::Of(player());
  world.SetPosition(position);
  world.SetPressed(false);
  Queue({InputKind::Up, position});
}

void EventSystem::PointerMove(const glm::vec2& position) {
  PointerInput::Of(player()).SetPosition(position);
  Queue({InputKind::Move, position});
}

// The world's pointer is pressed and released before the UI handles either half; the queue still
// delivers both to the UI, in order.
void EventSystem::Click(const glm::vec2& position) {
  PointerDown(position);
  PointerUp(position);
}

// Leaves the world's pointer position alone, unlike the other pointer inputs.
void EventSystem::Scroll(const glm::vec2& position, const glm::vec2& delta) {
  Queue({InputKind::Scroll, position, delta});
}

void EventSystem::Submit() { Queue({InputKind::Submit}); }
void EventSystem::Cancel() { Queue({InputKind::Cancel}); }
void EventSystem::Move(MoveDirection direction) {
  Input in{InputKind::Move2};
  in.direction = direction;
  Queue(in);
}

void EventSystem::ProcessInput() {
  // Input fed by handlers runs in the same pass, after what was queued before it.
  while (!queue_.empty()) {
    // Copied and removed before it is handled, because handlers may append to the queue and must
    // not meet this input in it again.
    const Input input = queue_.front();
    queue_.pop_front();
    Handle(input);
  }
}

void EventSystem::Handle(const Input& input) {
  switch (input.kind) {
    case InputKind::Move:
      UpdatePointer(input.position);
      if (pressed_) HandleDrag();
      break;
    case InputKind::Down:
      // The pointer moves before an unfinished press is ended, so that earlier press is released
      // at the new position.
      UpdatePointer(input.position);
      if (pressed_) HandleRelease();  // a press without its release: end the earlier one first
      pressed_ = true;
      HandlePress();
      break;
    case InputKind::Up:
      UpdatePointer(input.position);
      // A release without a press still moves the pointer and updates hovering, but goes no
      // further.
      if (!pressed_) break;
      // Catches a drag whose movement arrives with the release itself. Down at (0, 0) and then Up
      // at (50, 0), with a threshold of 10, still begins the drag and sends OnDrag before it ends.
      HandleDrag();
      HandleRelease();
      pressed_ = false;
      break;
    case InputKind::Scroll:
      UpdatePointer(input.position);
      // Set just for the duration of the call, so that later pointer events don't carry an old
      // scroll.
      pointer_.scrollDelta = input.delta;
      ExecuteHierarchy<IScrollHandler>(pointer_.pointerCurrentRaycast.gameObject.get(), "OnScroll",
                                       [&](IScrollHandler& h) { h.OnScroll(pointer_); });
      pointer_.scrollDelta = glm::vec2(0.0f);
      break;
    case InputKind::Submit: {
      BaseEventData data(this);
      Execute<ISubmitHandler>(selected_.get(), "OnSubmit", [&](ISubmitHandler& h) { h.OnSubmit(data); });
      break;
    }
    case InputKind::Cancel: {
      BaseEventData data(this);
      Execute<ICancelHandler>(selected_.get(), "OnCancel", [&](ICancelHandler& h) { h.OnCancel(data); });
      break;
    }
    case InputKind::Move2: {
      if (!sendNavigationEvents) break;
      AxisEventData data(this);
      data.moveDir = input.direction;
      Execute<IMoveHandler>(selected_.get(), "OnMove", [&](IMoveHandler& h) { h.OnMove(data); });
      break;
    }
  }
}

// Walks both the groups and their graphics backwards from drawing order, so the first result is
// the topmost graphic and the one that takes pointer events. Graphics that aren't raycastable are
// left out and don't hide what lies below.
std::vector<RaycastResult> EventSystem::RaycastAll(const glm::vec2& screenPoint) const {
  std::vector<RaycastResult> hits;
  const auto groups = Canvas::SortedGroups(player());
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    Canvas* group = *it;
    Camera* camera = group->renderMode == RenderMode::ScreenSpaceCamera ? group->worldCamera.get() : nullptr;
    const auto graphics = group->GroupGraphics();
    // The index is unsigned, so it is tested before it is decremented: three graphics give 2, 1, 0
    // and an empty list gives none. The same index becomes the hit's depth.
    for (size_t i = graphics.size(); i-- > 0;) {
      const auto& entry = graphics[i];
      if (!entry.raycastable || !entry.graphic->raycastTarget) continue;
      if (!entry.graphic->Raycast(screenPoint, camera)) continue;
      RaycastResult hit;
      hit.gameObject = Ref<SceneObject>(&entry.graphic->gameObject());
      hit.screenPosition = screenPoint;
      hit.sortingLayer = group->groupSortingLayerValue();
      hit.sortingOrder = group->sortingOrder;
      hit.depth = static_cast<int>(i);
      hits.push_back(std::move(hit));
    }
  }
  return hits;
}

bool EventSystem::IsPointerOverGameObject() const { return static_cast<bool>(pointer_.pointerEnter); }

// Null clears the selection. OnDeselect runs while the old object is still the selected one,
// OnSelect once the new one is. A handler that selects something during either call is refused
// with a log entry, which prevents nested changes.
void EventSystem::SetSelectedGameObject(SceneObject* object) {
  if (selecting_) {
    Log::Error("Attempting to select {0} while already selecting an object.", object ? object->name() : std::string());
    return;
  }
  if (object == selected_.get()) return;
  selecting_ = true;
  BaseEventData data(this);
  Execute<IDeselectHandler>(selected_.get(), "OnDeselect", [&](IDeselectHandler& h) { h.OnDeselect(data); });
  selected_ = Ref<SceneObject>(object);
  Execute<ISelectHandler>(object, "OnSelect", [&](ISelectHandler& h) { h.OnSelect(data); });
  selecting_ = false;
}

void EventSystem::UpdatePointer(const glm::vec2& position) {
  // Must come before the position is overwritten, since it is the distance from the previous one.
  pointer_.delta = position - pointer_.position;
  pointer_.position = position;
  const auto hits = RaycastAll(position);
  pointer_.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
  HandleEnterExit(pointer_.pointerCurrentRaycast.gameObject.get());
}

// Sends exits and enters just for the part of the hierarchy that changed. Moving from child B to
// child C of the same parent A exits B and enters C, while A hears nothing because the pointer
// never left its subtree.
void EventSystem::HandleEnterExit(SceneObject* target) {
  std::erase_if(hovered_, [](const Ref<SceneObject>& r) { return !r; });
  SceneObject* entered = pointer_.pointerEnter.get();
  // The old object may be null because it was destroyed. Its surviving ancestors are still in
  // hovered_, so they get their exit here and, if they are above the new target, a fresh enter
  // below.
  if (!target || !entered) {
    for (auto it = hovered_.rbegin(); it != hovered_.rend(); ++it)
      Execute<IPointerExitHandler>(it->get(), "OnPointerExit", [&](IPointerExitHandler& h) { h.OnPointerExit(pointer_); });
    hovered_.clear();
    pointer_.pointerEnter.reset();
    if (!target) return;
    entered = nullptr;
  }
  if (entered == target) return;
  // The nearest object above (or at) the old one that is also above (or at) the new one.
  SceneObject* common = nullptr;
  for (SceneObject* o = entered; o; o = o->parent())
    if (IsAncestorOrSelf(o, target)) {
      common = o;
      break;
    }
  // Stops short of the shared ancestor. With none, it runs up to the root.
  for (SceneObject* o = entered; o && o != common; o = o->parent()) {
    Execute<IPointerExitHandler>(o, "OnPointerExit", [&](IPointerExitHandler& h) { h.OnPointerExit(pointer_); });
    std::erase_if(hovered_, [o](const Ref<SceneObject>& r) { return r.get() == o; });
  }
  // Set before the enter handlers run, so they already see the new object as the hovered one.
  pointer_.pointerEnter = Ref<SceneObject>(target);
  // Collected before any handler runs, so a handler that reparents objects doesn't alter who is
  // entered.
  std::vector<SceneObject*> chain;
  for (SceneObject* o = target; o && o != common; o = o->parent()) chain.push_back(o);
  for (SceneObject* o : chain) {
    Execute<IPointerEnterHandler>(o, "OnPointerEnter", [&](IPointerEnterHandler& h) { h.OnPointerEnter(pointer_); });
    hovered_.emplace_back(o);
  }
}

// Starts a press: resets the click and drag state, settles the selection, sends OnPointerDown,
// then records which objects will take the release, click and drag. The down handlers run before
// pointerPress and the new click count are stored.
void EventSystem::HandlePress() {
  PointerEventData& p = pointer_;
  p.eligibleForClick = true;
  p.delta = glm::vec2(0.0f);
  p.dragging = false;
  p.useDragThreshold = true;
  p.pressPosition = p.position;
  p.pointerPressRaycast = p.pointerCurrentRaycast;
  SceneObject* over = p.pointerCurrentRaycast.gameObject.get();

  // Pressing elsewhere than the selection deselects it.
  if (GetEventHandler<ISelectHandler>(over) != selected_.get()) SetSelectedGameObject(nullptr);

  SceneObject* pressed =
      ExecuteHierarchy<IPointerDownHandler>(over, "OnPointerDown", [&](IPointerDownHandler& h) { h.OnPointerDown(p); });
  // An object that handles clicks but not presses still has to be remembered, or HandleRelease
  // would find nothing to click.
  if (!pressed) pressed = GetEventHandler<IPointerClickHandler>(over);

  const double now = player().time().realtimeSinceStartup();
  // Presses on the same object less than 0.3 seconds apart add up. Presses at 10.0, 10.2 and 10.6
  // count 1, 2 and 1, as the last gap is 0.4.
  if (pressed && pressed == lastPress_.get() && now - p.clickTime < 0.3)
    ++p.clickCount;
  else
    p.clickCount = 1;
  p.clickTime = now;
  lastPress_ = Ref<SceneObject>(pressed);

  p.pointerPress = Ref<SceneObject>(pressed);
  p.rawPointerPress = Ref<SceneObject>(over);
  // Looked up apart from the press, so a drag can belong to an ancestor of the pressed object,
  // such as a list around a button.
  p.pointerDrag = Ref<SceneObject>(GetEventHandler<IDragHandler>(over));
  // Comes before any movement is judged, so a handler can clear useDragThreshold and have
  // HandleDrag start the drag without waiting for the distance.
  Execute<IInitializePotentialDragHandler>(p.pointerDrag.get(), "OnInitializePotentialDrag",
                                          [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
}

void EventSystem::HandleDrag() {
  PointerEventData& p = pointer_;
  SceneObject* drag = p.pointerDrag.get();
  if (!drag) return;
  if (!p.dragging) {
    const glm::vec2 moved = p.position - p.pressPosition;
    const float threshold = static_cast<float>(pixelDragThreshold);
    // Compares squares to avoid a root. With a threshold of 10, a move of (6, 8) gives 100 >= 100
    // and starts the drag.
    if (!p.useDragThreshold || glm::dot(moved, moved) >= threshold * threshold) {
      Execute<IBeginDragHandler>(drag, "OnBeginDrag", [&](IBeginDragHandler& h) { h.OnBeginDrag(p); });
      p.dragging = true;
    }
  }
  if (!p.dragging || !p.IsPointerMoving()) return;
  // A drag ends the press of another object: it gets its release and no click.
  if (SceneObject* press = p.pointerPress.get(); press && press != drag) {
    Execute<IPointerUpHandler>(press, "OnPointerUp", [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
    p.eligibleForClick = false;
    p.pointerPress.reset();
    p.rawPointerPress.reset();
  }
  // Read again from the pointer, because the handlers called above may have changed or destroyed
  // the dragged object.
  Execute<IDragHandler>(p.pointerDrag.get(), "OnDrag", [&](IDragHandler& h) { h.OnDrag(p); });
}

// Ends a press in a fixed order: OnPointerUp, then a click or a drop, then OnEndDrag. The pressed
// object gets its OnPointerUp even when the pointer has moved off it.
void EventSystem::HandleRelease() {
  PointerEventData& p = pointer_;
  SceneObject* over = p.pointerCurrentRaycast.gameObject.get();
  Execute<IPointerUpHandler>(p.pointerPress.get(), "OnPointerUp", [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
  // A click needs the release to find the same handler as the press. Releasing over another child
  // of a button still counts, since the search climbs to the button; releasing outside it doesn't.
  SceneObject* clickHandler = GetEventHandler<IPointerClickHandler>(over);
  if (p.pointerPress.get() && p.pointerPress.get() == clickHandler && p.eligibleForClick) {
    Execute<IPointerClickHandler>(p.pointerPress.get(), "OnPointerClick", [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
  } else if (p.pointerDrag.get() && p.dragging) {
    ExecuteHierarchy<IDropHandler>(over, "OnDrop", [&](IDropHandler& h) { h.OnDrop(p); });
  }
  p.eligibleForClick = false;
  p.pointerPress.reset();
  p.rawPointerPress.reset();
  // The drag state is cleared after this call, so OnEndDrag still sees dragging and pointerDrag,
  // while the press is already gone.
  if (p.pointerDrag.get() && p.dragging)
    Execute<IEndDragHandler>(p.pointerDrag.get(), "OnEndDrag", [&](IEndDragHandler& h) { h.OnEndDrag(p); });
  p.dragging = false;
  p.pointerDrag.reset();
}

}  // namespace engine
