// Answers the update dialog the way a player would: a click at the centre of one of its buttons,
// through the event system. Unattended runs of the player and tests use it.
#pragma once

#include <optional>
#include <string_view>

#include <glm/glm.hpp>

namespace engine {
class SceneObject;
}

enum class DialogButton { Ok, Cancel, BigOk };

// "ok", "cancel" or "bigok".
std::optional<DialogButton> ParseDialogButton(std::string_view name);

// The centre of a UI object's rectangle in screen pixels (screen-space canvases lay world x and y
// out as screen pixels).
glm::vec2 ScreenCenterOf(const engine::SceneObject& go);

// The button's centre while the dialog is open, fully shown (its opening finished, nothing
// blocking input) and the button visible; nothing otherwise.
std::optional<glm::vec2> DialogButtonCenter(DialogButton button);

// Clicks the button's centre; false when it cannot be pressed now.
bool PressDialogButton(DialogButton button);
