// The start-up object's component: the first code that runs. It makes itself the single
// instance, keeps its object alive across scene loads, attaches the long-lived services, registers
// the update screen's panels and opens "UpdatePanel"; the update screen takes over from there.
#pragma once

#include "Singleton.h"

namespace engine {
class Player;
}

class Main : public Singleton<Main> {
  QM_COMPONENT(Main)

 public:
  // Flags for scripts; the start-up itself does not read them.
  bool needCheckUpdate = true;
  bool isGuide = false;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("needCheckUpdate", &Main::needCheckUpdate);
    v("isGuide", &Main::isGuide);
  }

  // Creates the game object from the built-in "Game" template under the start-up object.
  static void StartGameMainLogic();
  // Asks the platform to end the application.
  static void Quit();

  // How a player's start-up begins, set by the host before the first scene loads. A start with a
  // screen opens the update screen; the headless ones (the update alone, a script, a start without
  // the update) register its panels but do not open it.
  struct StartupOptions {
    bool openUpdateScreen = true;
  };
  static StartupOptions& Options(engine::Player& player);

 protected:
  void Awake() override;

 private:
  void StartUpdateLogic();
  void RegisterUI();
};
