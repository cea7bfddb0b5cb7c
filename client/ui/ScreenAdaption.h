// The screen's notch (status-bar) inset, measured once at start-up, and the anchor derived from
// it: scripts pull the top anchor of their full-screen panels down to targetAnchor.y.
#pragma once

#include <glm/glm.hpp>

class ScreenAdaption {
 public:
  // (1, 1 - inset / screen height) once measured.
  static glm::vec2& targetAnchor();
  static bool& isInitDone();

  // Measures through the Android side (AndroidNotch).
  static void Init();
  // The status-bar height from the app's Android notch helper, given the current activity.
  static void AndroidNotch();
  // The top of the screen's safe area.
  static void IOSNotch();
  static void SetScreen(int distance);
};
