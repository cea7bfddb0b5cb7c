// A scroll list: dragging inside its rectangle (the viewport) moves its content rectangle with
// the pointer, along the axes it allows. Clamped movement keeps the content covering the
// viewport (or inside it, when the content is the smaller one); unrestricted movement follows
// the pointer anywhere.
#pragma once

#include <array>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/EventInterfaces.h"

namespace engine {

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
  QM_COMPONENT(ScrollRect)

 public:
  enum class MovementType { Unrestricted = 0, Clamped = 2 };

  bool needsRectTransform() const override { return true; }

  Ref<RectTransform> content;
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Clamped;
  // Template fields and script fields, listed once for both (templates may name the movement
  // type; the content is a path there and an object for scripts).
  static constexpr std::array<std::string_view, 3> kMovementTypeNames{"Unrestricted", "", "Clamped"};
  template <class V>
  static void Fields(V&& v) {
    v("horizontal", &ScrollRect::horizontal);
    v("vertical", &ScrollRect::vertical);
    v("movementType", &ScrollRect::movementType, kMovementTypeNames);
  }

  bool dragging() const { return dragging_; }

  void OnInitializePotentialDrag(PointerEventData& eventData) override;
  void OnBeginDrag(PointerEventData& eventData) override;
  void OnDrag(PointerEventData& eventData) override;
  void OnEndDrag(PointerEventData& eventData) override;

 private:
  // The pointer in the content's parent space (where its anchored position lives).
  bool PointerInContentParent(const PointerEventData& eventData, glm::vec2& local) const;
  // How far the content must move (in its parent space) to satisfy the clamped movement.
  glm::vec2 ClampOffset() const;

  bool dragging_ = false;
  glm::vec2 pointerStart_{0.0f};
  glm::vec2 contentStart_{0.0f};
};

}  // namespace engine
