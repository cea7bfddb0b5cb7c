// `--native-answers FILE`: a JSON table that makes the desktop native bridge answer SDK calls the
// way a phone's SDK layer would, so a person can play a login or an advertisement through.
//
//   { "GoogleLogin": [ { "operation": "OnLoginSuccess", "argument": "player-1", "delay": 30 } ],
//     "ShowAd":      [ { "operation": "OnAdAward", "delay": 60 }, { "operation": "OnAdClose", "delay": 61 } ] }
//
// Keys are activity method names; each answer names the operation sent back, its text argument
// (default empty), its delay in frames (default 0) and optionally the receiving scene object
// ("object", default the SDK manager's object "SDKMgr").
#pragma once

#include <string>

namespace engine {
class Player;
}

namespace host {

// Installs the file's answer rules on the player's bridge. False with the reason in `error`
// when the file cannot be read or is not such a table.
bool LoadNativeAnswers(engine::Player& player, const std::string& file, std::string& error);

}  // namespace host
