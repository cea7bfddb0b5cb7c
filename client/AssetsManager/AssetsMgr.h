// The assets facade that scripts and the UI use. Attached by the start-up object; the update
// start-up and the bundle loads come with the content pipeline.
#pragma once

#include "engine/core/Component.h"

namespace AssetsManager {

class AssetsMgr : public engine::Component {
  QM_COMPONENT(AssetsMgr)
};

}  // namespace AssetsManager
