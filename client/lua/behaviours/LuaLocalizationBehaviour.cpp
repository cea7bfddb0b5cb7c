/*
 * Looks up OnEnable and OnDisable into fields of its own after the base lookup, so they work with
 * baseMessage off, and can fill in default settings.
 */
#include "lua/behaviours/LuaLocalizationBehaviour.h"

#include <algorithm>

void LuaLocalizationBehaviour::CacheMessageCallback() {
  LuaBehaviour::CacheMessageCallback();
  localizedOnEnable_ = Lookup("OnEnable");
  localizedOnDisable_ = Lookup("OnDisable");
}

void LuaLocalizationBehaviour::Reset() {
  luaFile = kDefaultLuaFile;
  const bool hasKey = std::any_of(injectionsParams.begin(), injectionsParams.end(),
                                  [](const auto& p) { return p && p->name == "key"; });
  // A repeated Reset adds no second "key" parameter and keeps the existing one's value, while
  // luaFile is overwritten each time.
  if (!hasKey) {
    auto key = std::make_shared<InjectionParam>();
    key->name = "key";
    injectionsParams.push_back(std::move(key));
  }
}

void LuaLocalizationBehaviour::OnEnable() {
  if (localizedOnEnable_) localizedOnEnable_.Call();
}

void LuaLocalizationBehaviour::OnDisable() {
  if (localizedOnDisable_) localizedOnDisable_.Call();
}

void LuaLocalizationBehaviour::OnDestroy() {
  // These two fields are not in the base's ClearCallbacks list, so they are released here.
  localizedOnEnable_.Reset();
  localizedOnDisable_.Reset();
  LuaBehaviour::OnDestroy();
}
