/*
 * Apply sets the reachability first, even without answers, then turns the answer words into a
 * queue of buttons that a Late hook works off from the front. The hook shares ownership of the
 * queue, so it does not depend on the options object after Apply returns. An answer leaves the
 * queue only after a successful press; until then it is tried again each frame and holds back
 * those behind it.
 */
#include "host/player/DialogAnswers.h"

#include <deque>
#include <iostream>
#include <memory>

#include "engine/app/Application.h"
#include "engine/core/Player.h"
#include "engine/ui/Graphic.h"
#include "ui/UIMgr.h"
#include "update_screen/DialogAnswer.h"
#include "update_screen/UpdateTipsPanel.h"

namespace host {

void DialogAnswerOptions::AddOptions(CLI::App& command) {
  command
      .add_option("--answer", answers,
                  "Press this button of the update dialog when it is shown: ok, cancel or bigok (repeatable, in order)")
      ->check(CLI::IsMember({"ok", "cancel", "bigok"}));
  command.add_option("--network", network, "The network the update screen sees: wifi, mobile or none")
      ->capture_default_str()
      ->check(CLI::IsMember({"wifi", "mobile", "none"}));
}

void DialogAnswerOptions::Apply(engine::Player& player) const {
  using engine::NetworkReachability;
  player.application().setInternetReachability(network == "mobile" ? NetworkReachability::ReachableViaCarrierDataNetwork
                                               : network == "none" ? NetworkReachability::NotReachable
                                                                   : NetworkReachability::ReachableViaLocalAreaNetwork);
  if (answers.empty()) return;
  auto pending = std::make_shared<std::deque<DialogButton>>();
  // The result is dereferenced unchecked, which relies on the words being the ones --answer
  // admits; code that fills `answers` itself must keep to them.
  for (const std::string& a : answers) pending->push_back(*ParseDialogButton(a));
  // After the frame's work, when the dialog is fully shown: the click is delivered by the next
  // frame's input step.
  player.AddHook(engine::FramePhase::Late, [pending] {
    if (pending->empty()) return;
    UIMgr* ui = UIMgr::Instance();
    auto* dialog = ui ? ui->GetUI<UpdateTipsPanel>(UpdateTipsPanel::PanelName) : nullptr;
    const std::string title = dialog && dialog->_txtTitle.get() ? dialog->_txtTitle->text : std::string();
    const DialogButton next = pending->front();
    if (!PressDialogButton(next)) return;
    pending->pop_front();
    // Indexed by the button's enum value, so the names must stay in the order of DialogButton.
    static const char* const kNames[] = {"ok", "cancel", "bigok"};
    std::cout << "Answered the dialog \"" << title << "\" with " << kNames[static_cast<int>(next)] << "\n";
  });
}

}  // namespace host
