/*
 * Stores one flag in the current player's state, so component instances share it and the static
 * getter needs none.
 */
#include "ui/UICompatibility.h"

#include "engine/core/Player.h"

namespace {
struct GestureSettings {
  bool uiCompatibility = false;
};
GestureSettings& Settings() { return engine::Player::Current().state().Get<GestureSettings>(); }
}  // namespace

void UICompatibility::SetCompatibility(bool value) { Settings().uiCompatibility = value; }

bool UICompatibility::GestureUICompatibility() { return Settings().uiCompatibility; }
