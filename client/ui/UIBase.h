// A script-free base for panels written in host code: the seven panel notifications as virtuals
// that do nothing by default. (The UI manager talks to LuaUIBase; panels built on UIBase are
// driven by their own code.)
#pragma once

#include <any>
#include <string>

#include "engine/core/Component.h"
#include "ui/UICfg.h"

class UIBase : public engine::Component {
  QM_COMPONENT(UIBase)

 public:
  virtual void OnOpen(const std::any& /*param*/) {}
  virtual void OnBecomeTopUI(UIType /*uiType*/) {}
  virtual void OnBecomeSecondaryUI(UIType /*topUIType*/, const std::string& /*topUIName*/) {}
  virtual void OnMessage(const std::string& /*msgName*/, const std::any& /*msgData*/) {}
  virtual void OnAfterPlayOpenAnimation() {}
  virtual void OnBeforePlayCloseAnimation() {}
  virtual void OnClose() {}
};
