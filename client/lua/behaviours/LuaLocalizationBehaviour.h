// A Lua behaviour for localised texts: it looks up and calls "OnEnable" and "OnDisable" whatever
// baseMessage says, and nothing of the frame. Its default set-up (Reset: the shared localisation
// script and an empty "key" parameter for the text key) is for the authoring of content, when
// the component is first configured; a component made at run time (from a template or by
// AddComponent) keeps what was authored and is not set up again.
#pragma once

#include "lua/behaviours/LuaBehaviour.h"

class LuaLocalizationBehaviour : public LuaBehaviour {
  QM_COMPONENT(LuaLocalizationBehaviour)

 public:
  static constexpr const char* kDefaultLuaFile = "ui/localization/LocalizationBehaviour";

  void CacheMessageCallback() override;
  // The default set-up: luaFile becomes kDefaultLuaFile; a "key" parameter with an empty value is
  // appended unless one exists.
  void Reset();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::lua::LuaFunction localizedOnEnable_, localizedOnDisable_;
};
