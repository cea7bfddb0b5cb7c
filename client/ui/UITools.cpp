#include "ui/UITools.h"

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Transform.h"

void UITools::Attach(engine::SceneObject& child, engine::SceneObject& parent) {
  child.SetParent(&parent, false);
  auto& t = child.transform();
  t.localPosition = glm::vec3(0.0f);
  t.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  t.localScale = glm::vec3(1.0f);
}

engine::SceneObject* UITools::AddChild(engine::SceneObject* parent) {
  auto go = engine::SceneObject::Create();
  if (parent) {
    Attach(*go, *parent);
    go->setLayer(parent->layer());
  }
  return go.get();
}

engine::SceneObject* UITools::AddChild(engine::SceneObject* parent, const engine::ObjectTemplate* tpl,
                                       bool sameLayer) {
  if (!tpl) return nullptr;
  auto instance = tpl->Instantiate(nullptr);
  if (!instance) return nullptr;
  if (parent) {
    Attach(*instance, *parent);
    if (sameLayer) instance->setLayer(parent->layer());
  }
  return instance.get();
}
