/*
 * Forwards drags on an item to a scroll list and raises UE on a press. The list must be set before
 * Start, or image_ stays empty and drags leave the image's raycastTarget alone.
 */
#include "scene/DragAndPoint.h"

#include "engine/core/SceneObject.h"

void DragAndPoint::Start() {
  if (anotherScrollRect) image_ = engine::Ref<engine::Image>(gameObject().GetComponent<engine::Image>());
}

void DragAndPoint::OnBeginDrag(engine::PointerEventData& eventData) {
  if (engine::ScrollRect* list = anotherScrollRect.get()) list->OnBeginDrag(eventData);
  if (engine::Image* image = image_.get()) image->raycastTarget = false;
}

void DragAndPoint::OnDrag(engine::PointerEventData& eventData) {
  if (engine::ScrollRect* list = anotherScrollRect.get()) list->OnDrag(eventData);
}

void DragAndPoint::OnEndDrag(engine::PointerEventData& eventData) {
  if (engine::ScrollRect* list = anotherScrollRect.get()) list->OnEndDrag(eventData);
  if (engine::Image* image = image_.get()) image->raycastTarget = true;
}

// A press that turns into a drag has already raised UE.
void DragAndPoint::OnPointerDown(engine::PointerEventData&) { UE.Invoke(); }
