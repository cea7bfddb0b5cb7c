// The panel controller that every panel opened by the UI manager carries: a Lua behaviour (so the
// panel's script also receives the frame, enable and visibility functions) that turns the seven
// panel notifications into calls of the script's functions of the same names, when it defines
// them. The functions are looked up once the script has run, and dropped when the panel is
// destroyed. Errors raised by them reach the caller (the UI manager logs them).
//
// Values handed to scripts (`param`, the message data) are std::any: a Lua value travels as an
// engine::lua::LuaRef; texts, numbers, flags, UI kinds and scene objects convert; an empty any is
// nil.
#pragma once

#include <any>
#include <string>

#include "lua/behaviours/LuaBaseBehaviour.h"
#include "ui/UICfg.h"

class LuaUIBase : public LuaBaseBehaviour {
  QM_COMPONENT(LuaUIBase)

 public:
  virtual void OnOpen(const std::any& param);
  virtual void OnBecomeTopUI(const std::any& param);
  virtual void OnBecomeSecondaryUI(const std::any& param, const std::string& topUIName);
  virtual void OnMessage(const std::string& msgName, const std::any& msgData);
  virtual void OnAfterPlayOpenAnimation();
  virtual void OnBeforePlayCloseAnimation();
  virtual void OnClose();

  void CacheMessageCallback() override;

  // A host value as a Lua value of the running environment (see above); unknown types are nil.
  static engine::lua::LuaRef ToLua(const std::any& value);

 protected:
  void OnDestroy() override;

 private:
  void ClearPanelCallbacks();

  engine::lua::LuaFunction onOpen_, onBecomeTopUI_, onBecomeSecondaryUI_, onMessage_, onAfterPlayOpenAnimation_,
      onBeforePlayCloseAnimation_, onClose_;
};
