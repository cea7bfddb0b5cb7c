// An item inside a scroll list that reacts to a press and still lets the list scroll: drags go
// on to the list, and while one lasts the item's own image stops taking pointer events.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollRect.h"

class DragAndPoint : public engine::Component,
                     public engine::IBeginDragHandler,
                     public engine::IDragHandler,
                     public engine::IEndDragHandler,
                     public engine::IPointerDownHandler {
  QM_COMPONENT(DragAndPoint)

 public:
  engine::Ref<engine::ScrollRect> anotherScrollRect;
  // Raised on every press.
  engine::Event<> UE;

  void Start() override;
  void OnBeginDrag(engine::PointerEventData& eventData) override;
  void OnDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;
  void OnPointerDown(engine::PointerEventData& eventData) override;

 private:
  engine::Ref<engine::Image> image_;
};
