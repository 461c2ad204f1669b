// The worker's handlers of the relay, pool, settings, chat-profile and debug commands: each calls
// its AppActionsBG operation and replies. The routes (proc_bg_iso_handlers.cpp) answer their
// failures.
#include <utility>

#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"

namespace tzm {

// ---- relays and pools

QCoro::Task<> ProcBgIso::_addRelayOnlyCmd(AddRelayOnlyCmd cmd) {
  AddRelayOnlyResult reply;
  reply.id = cmd.id;
  // The operation's dbid is passed on unchanged and no success flag is set beside it, so the
  // receiver has to judge the outcome by the dbid.
  reply.dbid = co_await appActions().addRelayToDBOnly(cmd.relay());
  _send(reply);
}

QCoro::Task<> ProcBgIso::_addRelayAddPoolsCmd(AddRelayAddPoolsCmd cmd) {
  AddRelayAddPoolsResult reply;
  reply.id = cmd.id;
  reply.dbid = co_await appActions().addRelayAddPools(cmd.relay(), cmd.relayPoolDbids);
  _send(reply);
}

QCoro::Task<> ProcBgIso::_addRelayPoolCmd(AddRelayPoolCmd cmd) {
  const std::shared_ptr<RelayPoolState> pool = co_await appActions().addRelayPool(cmd.relayPool);
  AddRelayPoolResult reply;
  reply.id = cmd.id;
  reply.success = pool != nullptr;
  // Without a pool the reply carries success false and relayPoolUI stays as constructed; the check
  // also guards the dereference.
  if (pool) reply.relayPoolUI = RelayPoolUI(pool->relayPoolData, false).toMap();
  _send(reply);
}

QCoro::Task<> ProcBgIso::_updateRelayPoolCmd(UpdateRelayPoolCmd cmd) {
  // The await is an argument of _sendSuccess, so the reply goes out after the operation has ended,
  // and a throw skips it. The other one-line handlers here rely on the same order.
  _sendSuccess<UpdateRelayPoolResult>(cmd.id, co_await appActions().updateRelayPool(cmd.relayPool));
}

QCoro::Task<> ProcBgIso::_setRelayActiveCmd(SetRelayActiveCmd cmd) {
  _sendSuccess<SetRelayActiveResult>(
      cmd.id, co_await appActions().setRelayActive(cmd.relayDbid, cmd.isActive));
}

QCoro::Task<> ProcBgIso::_connectRelayCmd(ConnectRelayCmd cmd) {
  _sendSuccess<ConnectRelayResult>(cmd.id, co_await appActions().connectRelay(cmd.relayDbid));
}

QCoro::Task<> ProcBgIso::_disconnectRelayCmd(DisconnectRelayCmd cmd) {
  _sendSuccess<DisconnectRelayResult>(cmd.id, co_await appActions().disconnectRelay(cmd.relayDbid));
}

// ---- settings

QCoro::Task<> ProcBgIso::_storeSettingsCmd(StoreSettingsCmd cmd) {
  // Not waited for: the reply says nothing about the outcome, and the operation logs its own
  // failures. With the handlers, so a close still lets it end.
  _handlers.start([](AppActionsBG& actions, QVariantMap settings) -> QCoro::Task<> {
    // The actions and settings come in as parameters, not captures: a coroutine keeps its
    // parameters in its own frame, whereas captures would live in the temporary lambda, which is
    // gone once start() returns, while the store may still be suspended. The settings are thus the
    // coroutine's own copy, but actions is a reference and must outlive it.
    co_await actions.storeAppSettings(std::move(settings));
  }(appActions(), cmd.settings));
  StoreSettingsResult reply;
  reply.id = cmd.id;
  _send(reply);
  // With no co_await in this body, the co_return is what makes the function a coroutine; without
  // it there would be no Task to return.
  co_return;
}

QCoro::Task<> ProcBgIso::_setDeveloperModeCmd(SetDeveloperModeCmd cmd) {
  // This goes through the same storeAppSettings as _storeSettingsCmd, with a map of one key, but
  // here it is awaited and its outcome becomes the reply's success.
  _sendSuccess<SetDeveloperModeResult>(
      cmd.id, co_await appActions().storeAppSettings(
                  {{QStringLiteral("isDeveloperMode"), cmd.isDeveloperMode}}));
}

QCoro::Task<> ProcBgIso::_storeUserSettingsCmd(StoreUserSettingsCmd cmd) {
  _sendSuccess<StoreUserSettingsResult>(cmd.id,
                                        co_await appActions().storeUserSettings(cmd.userSettings));
}

// ---- chat profiles

QCoro::Task<> ProcBgIso::_saveChatProfileCmd(SaveChatProfileCmd cmd) {
  _sendSuccess<SaveChatProfileResult>(cmd.id, co_await appActions().saveChatProfile(cmd.profile()));
}

QCoro::Task<> ProcBgIso::_getChatProfilesCmd(GetChatProfilesCmd cmd) {
  GetChatProfilesResult reply;
  reply.id = cmd.id;
  const QList<std::shared_ptr<ChatProfileData>> profiles =
      co_await appActions().getUserChatProfiles();
  // Profiles are appended in the order the operation gives them; when there are none, the reply
  // still goes out with nothing appended.
  for (const std::shared_ptr<ChatProfileData>& profile : profiles) {
    reply.profiles.append(profile->toMap());
  }
  _send(reply);
}

QCoro::Task<> ProcBgIso::_deleteChatProfileCmd(DeleteChatProfileCmd cmd) {
  _sendSuccess<DeleteChatProfileResult>(cmd.id,
                                        co_await appActions().deleteChatProfile(cmd.profileId));
}

// ---- debug

QCoro::Task<> ProcBgIso::_debugCmd(DebugCmd cmd) {
  const DebugCommandResult result = co_await appActions().debugCommand(cmd.command);
  DebugResult reply;
  reply.id = cmd.id;
  // Both fields come from the same result, so a failed command still carries its text back.
  reply.success = result.success;
  reply.text = result.result;
  _send(reply);
}

}  // namespace tzm
