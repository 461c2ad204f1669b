// The member side of AppActionsBG: a channel's member list as members announce their aliases,
// and the person's own local display names (alias2) for members.
//
// A channel keeps its first members inline in its record; later ones are records of their own,
// of which the channel keeps only the dbids. Aliases and names come from peers: they reach log
// lines only through peerTextForLog.
#include <stdexcept>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The stored member record of `uuid` among the channel's separately kept members, or null.
std::shared_ptr<SomebodyData> keptMember(const MyStowbin& store, const ChannelData& channel,
                                         const QString& uuid) {
  if (!store.somebodyDataMap) return nullptr;
  for (const qint64 dbid : channel.othersDbIdList) {
    const std::shared_ptr<SomebodyData> member = store.somebodyDataMap->value(dbid);
    if (member && member->uuid == uuid) return member;
  }
  return nullptr;
}

}  // namespace

QCoro::Task<UpdateSomebodyResult> AppActionsBG::addUpdateSomebodyToChannel(
    std::shared_ptr<ChannelState> channel, QString uuid, QString alias) {
  const std::shared_ptr<ChannelData> data = channel ? channel->channelData : nullptr;
  const QString channelName = data ? peerTextForLog(data->name) : QStringLiteral("null");
  try {
    if (!data) throw std::invalid_argument("no channel");
    if (data->me && data->me->uuid == uuid) {
      Zlog::log()->warning(
          QStringLiteral(
              "[AABG] addUpdateSomebodyToChannel() skipping — uuid matches channel.me: ") +
          peerTextForLog(uuid));
      co_return UpdateSomebodyResult::updated;
    }
    if (const std::shared_ptr<SomebodyData> known = data->getSomebodyByUuid(uuid)) {
      known->alias = alias;
      requireStored(co_await myStowbin->storeChannel(data), "the channel");
      co_return UpdateSomebodyResult::updated;
    }
    if (const std::shared_ptr<SomebodyData> kept = keptMember(*myStowbin, *data, uuid)) {
      kept->alias = alias;
      requireStored(co_await myStowbin->storeSomebody(kept), "the member");
      co_return UpdateSomebodyResult::updated;
    }

    auto member = std::make_shared<SomebodyData>();
    member->dbid = -1;
    member->uuid = uuid;
    member->alias = alias;
    if (data->others.size() < kMaxInlineMembers) {
      Zlog::log()->info(QStringLiteral("[AABG] addSomebodyToChannel() adding user (") +
                        peerTextForLog(alias) + QStringLiteral(") to channel ") + channelName);
      data->others.append(member);
      requireStored(co_await myStowbin->storeChannel(data), "the channel");
      co_return UpdateSomebodyResult::newAlias;
    }
    Zlog::log()->info(QStringLiteral("[AABG] addSomebodyToChannel() channel ") + channelName +
                      QStringLiteral(" has max users, adding to othersDbIdList only"));
    const std::shared_ptr<SomebodyData> added = co_await myStowbin->addSomebody(member);
    // A member that could not be stored is not a member: answering newAlias would have the
    // alias answered and announced as if it were.
    if (!added) throw std::runtime_error("the member record could not be stored");
    data->othersDbIdList.append(added->dbid);
    requireStored(co_await myStowbin->storeChannel(data), "the channel");
    co_return UpdateSomebodyResult::newAlias;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[AABG] addSomebodyToChannel() error:\n") + errorText(e));
  }
  Zlog::log()->error(QStringLiteral("[AABG] addSomebodyToChannel() issue with adding user (") +
                     peerTextForLog(uuid) + QStringLiteral(") to channel: ") + channelName);
  co_return UpdateSomebodyResult::error;
}

QCoro::Task<bool> AppActionsBG::setDisplayAlias(qint64 channelDbid, QString uuid, QString alias2) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] setDisplayAlias() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
        if (!channel || !channel->channelData) {
          Zlog::log()->error(QStringLiteral("[AABG] setDisplayAlias() channel not found: ") +
                             QString::number(channelDbid));
          co_return false;
        }
        co_return co_await _updateSomebodyAlias2(channel->channelData, std::move(uuid),
                                                 std::move(alias2));
      });
}

QCoro::Task<bool> AppActionsBG::_updateSomebodyAlias2(std::shared_ptr<ChannelData> channel,
                                                      QString uuid, QString alias2) {
  for (std::shared_ptr<SomebodyData>& member : channel->others) {
    if (!member || member->uuid != uuid) continue;
    member = std::make_shared<SomebodyData>(member->copyWith(std::nullopt, alias2));
    co_return co_await myStowbin->storeChannel(channel);
  }
  if (const std::shared_ptr<SomebodyData> kept = keptMember(*myStowbin, *channel, uuid)) {
    co_return co_await myStowbin->storeSomebody(
        std::make_shared<SomebodyData>(kept->copyWith(std::nullopt, alias2)));
  }
  Zlog::log()->error(QStringLiteral("[AABG] _updateSomebodyAlias2() user not found (") +
                     peerTextForLog(uuid) + QStringLiteral("), channel: ") +
                     peerTextForLog(channel->name) + QStringLiteral(", alias2: ") +
                     peerTextForLog(alias2));
  co_return false;
}

}  // namespace tzm
