// The start-up object's component: the first code that runs. It makes itself the single
// instance, keeps its object alive across scene loads, attaches the long-lived services, registers
// the update screen's panels and opens "UpdatePanel"; the update screen takes over from there.
#pragma once

#include "Singleton.h"

class Main : public Singleton<Main> {
  QM_COMPONENT(Main)

 public:
  // Flags for scripts; the start-up itself does not read them.
  bool needCheckUpdate = true;
  bool isGuide = false;

  // Creates the game object from the built-in "Game" template under the start-up object.
  static void StartGameMainLogic();
  // Asks the platform to end the application.
  static void Quit();

 protected:
  void Awake() override;

 private:
  void StartUpdateLogic();
  void RegisterUI();
};
