// One node of the scene's area hierarchy (school, area, building, device): scripts find a place
// by its id and kind below any node.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"

enum class AreaType : int32_t { School = 0, Area = 1, Build = 2, Device = 3 };

class AreaIndicator : public engine::Component {
  QM_COMPONENT(AreaIndicator)

 public:
  int32_t id = 0;
  engine::Ref<engine::Transform> selfTransform;
  AreaType areaType = AreaType::School;
  // Template fields and script fields, listed once for both (the area type is read by each side
  // in its own way: templates may name it).
  template <class V>
  static void Fields(V&& v) {
    v("id", &AreaIndicator::id);
  }
  // The indicators of the direct children that have one, in child order (filled at creation).
  std::vector<engine::Ref<AreaIndicator>> childArea;

  engine::Transform* GetTransform() const { return selfTransform.get(); }
  // The first node, depth first and this one first, with this id and kind; absent when none.
  AreaIndicator* GetArea(int32_t id, AreaType areaTp);

  void Awake() override;
};
