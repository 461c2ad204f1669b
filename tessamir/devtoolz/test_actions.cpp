/*
 * Flips the app-wide flag on every call and brings the shared relay simulator in line with it:
 * init() hands over the chat space before start() runs the loop on it, and stop() ends it.
 */
#include "tessamir/devtoolz/test_actions.h"

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/relay_simulator_ui.h"
#include "tessamir/widgetz/global_ui_alert.h"

namespace tzm {

void TestActions::toggleSimulator(const std::shared_ptr<ChannelStateUI>& channel) {
  AppState& state = AppState::instance();
  state.simulatorRunning = !state.simulatorRunning;
  if (state.simulatorRunning) {
    state.relaySimulator->init({channel});
    state.relaySimulator->start();
    GlobalUIAlert::showSuccess(QStringLiteral("Simulator mode enabled"));
  } else {
    state.relaySimulator->stop();
    GlobalUIAlert::showWarning(QStringLiteral("Simulator mode disabled"));
  }
}

}  // namespace tzm
