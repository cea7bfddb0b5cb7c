// The UI's canvas settings for the running player: the layer UI objects go on and the canvas
// scaler's reference resolution and match. The UI manager exposes them (`UIMgr::UILayerName`,
// `ReferenceResolutionWith`, `ReferenceResolutionHeight`, `MatchWidthOrHeight`); the default canvas
// set-up in UITools reads them here, so the toolbox does not depend on the manager.
#pragma once

struct UICanvasSettings {
  static constexpr const char* LayerName = "UI";

  int referenceWidth = 1080;
  int referenceHeight = 1920;
  float matchWidthOrHeight = 0.0f;

  // The running player's settings.
  static UICanvasSettings& Current();
};
