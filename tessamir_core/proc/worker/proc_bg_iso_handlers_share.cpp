// The worker's handlers of the sharing commands: each calls its AppActionsBG operation and replies.
// The routes (proc_bg_iso_handlers.cpp) answer their failures.
#include <utility>

#include "tessamir_core/proc/worker/proc_bg_iso.h"

namespace tzm {

QCoro::Task<> ProcBgIso::_shareChannelCmd(ShareChannelCmd cmd) {
  const AppActionsBG::ShareChannelAnswer answer = co_await appActions().shareChannel(
      cmd.channelDbid, cmd.createdAt, cmd.expirationMinutes, cmd.shareTypeIndex, cmd.inviteCode);
  ShareChannelResult reply;
  reply.id = cmd.id;
  reply.success = answer.ok;
  reply.error = answer.error;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_getSharedChannelCmd(GetSharedChannelCmd cmd) {
  const AppActionsBG::SharedChannelOffer offer =
      co_await appActions().getSharedChannel(cmd.inviteCode);
  _send(GetSharedChannelResult::fromAnswer(
      cmd.id, offer.result, offer.error,
      offer.channel ? std::optional<QVariantMap>(offer.channel->toMap()) : std::nullopt));
}

// On success the operation has pushed IsoSharePkgResult; a failure reaches the route, which
// sends the empty one.
QCoro::Task<> ProcBgIso::_setSharedChannelConfirmationCmd(SetSharedChannelConfirmationCmd cmd) {
  co_await appActions().setSharedChannelAccept(cmd.accept, cmd.channelAlias, cmd.notifyAlias,
                                               cmd.notifyEnabled, cmd.notifyAliasText);
}

// From the store's cache, without waiting: the invites still live and the media settings.
QCoro::Task<> ProcBgIso::_getChannelDetailsCmd(GetChannelDetailsCmd cmd) {
  GetChannelDetailsResult reply;
  reply.id = cmd.id;
  const std::shared_ptr<ChannelData> channel =
      appActions().store().channels().value(cmd.channelDbid);
  if (channel) {
    reply.success = true;
    if (channel->shareInvites) {
      QList<QVariantMap> invites;
      for (const auto& invite : *channel->shareInvites) {
        if (invite && !invite->isExpired()) invites.append(invite->toMap());
      }
      reply.shareInvites = std::move(invites);
    }
    if (channel->media) reply.media = channel->media->toMap();
  }
  _send(reply);
  co_return;
}

}  // namespace tzm
