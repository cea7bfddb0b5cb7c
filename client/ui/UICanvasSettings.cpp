/*
 * Looks the settings up in the current player's state on each call.
 */
#include "ui/UICanvasSettings.h"

#include "engine/core/Player.h"

UICanvasSettings& UICanvasSettings::Current() { return engine::Player::Current().state().Get<UICanvasSettings>(); }
