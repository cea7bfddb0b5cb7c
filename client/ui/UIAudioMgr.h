// The UI's music and sound effects. Attached by the start-up object; playback comes with the
// audio bundle support.
#pragma once

#include "engine/core/Component.h"

class UIAudioMgr : public engine::Component {
  QM_COMPONENT(UIAudioMgr)
};
