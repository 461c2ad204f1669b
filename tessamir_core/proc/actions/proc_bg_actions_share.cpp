// AppActionsBG: share packages. The sharer parks a channel's package on the share relay under an
// invite code; the invitee fetches it, de-duplicates it against what this device has, and on
// confirmation stores, registers and connects it.
//
// The share relay is reached through a relay state of its own made for one call, registered
// nowhere and closed before the answer. Invite codes reach logs only as fingerprints, channels
// only by their text forms (which show the uuid's fingerprint), relays by their token-free ones.
//
// A package is outside input: before it is offered or stored, its cipher settings must lie
// within ccc_bounds, and what only the sender's device may claim (being the channel's admin, its
// invite codes, its relay user ids) is dropped.
#include <QDateTime>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/bloc/share_pkg_tools.h"
#include "tessamir_core/ccc/ccc_bounds.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"

#include "tessamir_core/share/invite_code_parser.h"
#include "tessamir_core/utilz/aliasz.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

namespace {

QString recordForLog(const QString& text) {
  return peerTextForLog(text, 300);
}

QString flagText(const std::optional<bool>& flag) {
  if (!flag) return QStringLiteral("null");
  return *flag ? QStringLiteral("true") : QStringLiteral("false");
}

// The first channel whose cipher settings are out of bounds, as a refusal text; none when all
// are within them.
std::optional<QString> boundsRefusal(const SharePkgData& pkg) {
  for (const auto& channel : pkg.channels) {
    if (!channel) return QStringLiteral("the package holds an empty channel entry");
    if (!channel->ccc) continue;
    if (std::optional<QString> out = ccc_bounds::outOfBounds(*channel->ccc)) {
      return QStringLiteral("channel cipher settings out of bounds: ") + *out;
    }
  }
  return std::nullopt;
}

// Makes a package from another device one this device may offer and import: none of its claims
// to the sender's standing survive. A refusal text when it cannot be taken at all.
std::optional<QString> vetIncomingPkg(SharePkgData& pkg) {
  if (pkg.channels.isEmpty()) return QStringLiteral("the package holds no channel");
  if (std::optional<QString> refusal = boundsRefusal(pkg)) return refusal;
  for (const auto& channel : pkg.channels) {
    channel->isAdmin = false;
    channel->shareInvites.reset();
  }
  // Each relay identifies its user by this id: the sender's would make this device register as
  // the sender.
  for (const auto& relay : pkg.relays) {
    if (relay) relay->userCUID = Cuid::generate();
  }
  return std::nullopt;
}

// A relay state on the share relay's record for one call; its last release closes its client.
std::shared_ptr<RelayState> shareRelay(const GrpcServiceTimings& timings) {
  return RelayState::create(std::make_shared<RelayData>(SharePkgData::createGlobalRelay()),
                            timings);
}

}  // namespace

// ---- the sharer

QCoro::Task<AppActionsBG::ShareChannelAnswer> AppActionsBG::shareChannel(qint64 channelDbid,
                                                                         QDateTime createdAt,
                                                                         qint64 expirationMinutes,
                                                                         qint64 shareTypeIndex,
                                                                         QString inviteCode) {
  const auto refuse = [](const QString& text) {
    Zlog::log()->error(QStringLiteral("[AABG] shareChannel() ") + text);
    return ShareChannelAnswer{false, text};
  };
  try {
    const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
    if (!channel || !channel->channelData) {
      co_return refuse(QStringLiteral("Channel not found with dbid: ") +
                       QString::number(channelDbid));
    }
    const std::shared_ptr<RelayPoolState> pool = channel->relayPoolState();
    if (!pool || !pool->relayPoolData) {
      co_return refuse(QStringLiteral("Relay pool not found for channel: ") +
                       QString::number(channelDbid));
    }
    // Checked before parking: an invite the channel could not record would be live on the relay
    // with no trace here.
    if (shareTypeIndex < 0 || shareTypeIndex > 2) {
      co_return refuse(QStringLiteral("Invalid share type index: ") +
                       QString::number(shareTypeIndex));
    }

    QList<std::shared_ptr<RelayData>> relays;
    for (qint64 relayDbid : pool->relayPoolData->relayDbIdList) {
      const std::shared_ptr<RelayState> relay = connState->relayStateMap.value(relayDbid);
      if (!relay || !relay->relayData) continue;
      const RelayData& r = *relay->relayData;
      // The invitee's own user id on the relay is drawn fresh; the sender's never leaves.
      auto copy = std::make_shared<RelayData>(-1, r.name, r.host, r.port, r.authToken, r.timeout,
                                              Cuid::generate());
      copy->priorityId = r.dbid;
      copy->alias = Aliasz::generateAlias2();
      copy->isActive = true;
      copy->notifySupported = false;
      copy->notifyEnabled = false;
      relays.append(copy);
    }
    if (relays.isEmpty()) {
      co_return refuse(QStringLiteral("No relays found in pool: ") +
                       peerTextForLog(pool->relayPoolData->name));
    }

    // Sanitised: no local ids, members, invites or admin standing of this device.
    auto sanitized = std::make_shared<ChannelData>(ChannelData::sanitize(*channel->channelData));
    const SharePkgData pkg(
        {sanitized}, std::make_shared<RelayPoolData>(RelayPoolData::sanitize(*pool->relayPoolData)),
        relays);
    Zlog::log()->trace(QStringLiteral("[WTF] shareChannel: ") +
                       recordForLog(sanitized->toString()));
    const QByteArray bytes = co_await pkg.toBytes();

    const std::shared_ptr<RelayState> relay = shareRelay(_options.relayTimings);
    const std::optional<QString> error = co_await relay->rpc().shareChannel(
        inviteCode, bytes, static_cast<int>(shareTypeIndex), static_cast<int>(expirationMinutes));
    co_await relay->rpc().close();

    if (!error) {
      startGuarded(_persistShareInvite(channel->channelData, channelDbid, createdAt,
                                       expirationMinutes, shareTypeIndex, inviteCode),
                   [](std::exception_ptr e) {
                     Zlog::log()->error(QStringLiteral("[AABG] _persistShareInvite() error: ") +
                                        errorText(e));
                   });
      co_return ShareChannelAnswer{true, QString()};
    }
    // Said as it stands: the sheet says what failed ("Failed to share chat space: ").
    co_return refuse(peerTextForLog(*error, 300));
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("[AABG] shareChannel() exception: ") + errorText(e);
    Zlog::log()->error(text);
    co_return ShareChannelAnswer{false, text};
  }
}

QCoro::Task<> AppActionsBG::_persistShareInvite(std::shared_ptr<ChannelData> channel,
                                                qint64 channelDbid, QDateTime createdAt,
                                                qint64 expirationMinutes, qint64 shareTypeIndex,
                                                QString inviteCode) {
  co_await tryLogged(
      {QStringLiteral("[AABG] _persistShareInvite() error: ")}, [&]() -> QCoro::Task<> {
        if (!channel) throw std::invalid_argument("no channel");
        if (shareTypeIndex < 0 || shareTypeIndex > 2) {
          throw std::out_of_range("share type index " + std::to_string(shareTypeIndex));
        }
        auto invite = std::make_shared<ChannelShareInviteData>();
        invite->channelDbid = channelDbid;
        invite->uuid = inviteCode;
        invite->shareType = static_cast<ShareType>(shareTypeIndex);
        invite->expirationMinutes = expirationMinutes;
        invite->createdAt = createdAt;

        // Read, pruned and appended with no await in between: two invites made at once both stay.
        const QDateTime now = QDateTime::currentDateTime();
        QList<std::shared_ptr<ChannelShareInviteData>> invites;
        for (const auto& existing : channel->shareInvites.value_or(invites)) {
          if (existing && !existing->isExpiredAt(now)) invites.append(existing);
        }
        invites.append(invite);
        channel->shareInvites = invites;
        if (!co_await myStowbin->storeChannel(channel)) {
          throw std::runtime_error("the channel could not be stored");
        }
        Zlog::log()->info(QStringLiteral("[AABG] _persistShareInvite() saved invite ") +
                          Zlog::fingerprint(inviteCode.toLower()) +
                          QStringLiteral(" for channel ") + QString::number(channelDbid));
      });
}

// ---- the invitee

// Each failure says what went wrong and what to do: the invitee reads these texts.
QCoro::Task<AppActionsBG::SharedChannelOffer> AppActionsBG::getSharedChannel(QString inviteCode) {
  const auto fail = [](SharePkgResult result, const QString& text) {
    Zlog::log()->error(QStringLiteral("[AABG] getSharedChannel() ") + text);
    return SharedChannelOffer{nullptr, result, text};
  };
  if (!parseInviteCode(inviteCode).inviteCode) {
    co_return fail(SharePkgResult::error,
                   QStringLiteral("This invite code is not valid: check that it was copied whole, "
                                  "or ask for a new invite."));
  }
  std::shared_ptr<RelayState> relay;
  SharedChannelOffer offer;
  try {
    relay = shareRelay(_options.relayTimings);
    const GetChannelOutcome got = co_await relay->rpc().getChannel(inviteCode);
    Zlog::log()->info(QStringLiteral("[AABG] getSharedChannel() received encrypted data size: ") +
                      QString::number(got.package ? got.package->size() : 0) +
                      QStringLiteral(" bytes"));
    const RelayData& shareRelayData = *relay->relayData;
    if (got.notFound) {
      Zlog::log()->warning(QStringLiteral("[AABG] getSharedChannel() not on the share relay: ") +
                           peerTextForLog(got.error.value_or(QString()), 200));
      offer = fail(SharePkgResult::error,
                   QStringLiteral("No chat space was found for this invite code on the share relay "
                                  "\"%1\" (%2:%3): the invite may have expired or been withdrawn; "
                                  "ask for a new invite.")
                       .arg(shareRelayData.name, shareRelayData.host,
                            QString::number(shareRelayData.port)));
    } else if (got.error || !got.package) {
      offer = fail(SharePkgResult::error,
                   QStringLiteral("Could not load the invite: ") +
                       (got.error ? peerTextForLog(*got.error, 300)
                                  : QStringLiteral("the share relay sent no data; try again")));
    } else {
      SharePkgReading read = co_await SharePkgData::readBytes(*got.package);
      std::optional<SharePkgData>& pkg = read.pkg;
      std::optional<QString> refusal = std::move(read.refusal);
      if (pkg) refusal = vetIncomingPkg(*pkg);
      if (!pkg && !refusal) {
        Zlog::log()->error(
            QStringLiteral("[AABG] getSharedChannel() Failed to decrypt channel data"));
        offer = {nullptr, SharePkgResult::error,
                 QStringLiteral("This invite cannot be read: ask for a new invite.")};
      } else if (refusal) {
        offer = fail(SharePkgResult::error,
                     QStringLiteral("This invite cannot be joined: ") + *refusal +
                         QStringLiteral("."));
      } else {
        const SharePkgDedupAnswer dedup = co_await _procSharedPkgDedup(*pkg);
        const bool taken = dedup.result == SharePkgResult::success ||
                           dedup.result == SharePkgResult::someDuplicates;
        if (taken && dedup.pkg) {
          pendingSharePkg = dedup.pkg;
          offer = {dedup.pkg->channels.first(), dedup.result, QString()};
        } else if (dedup.result == SharePkgResult::sameUUID) {
          offer = fail(dedup.result,
                       QStringLiteral("You are already a member of this chat space."));
        } else {
          offer = fail(dedup.result, QStringLiteral("This invite cannot be joined: ") +
                                         toString(dedup.result));
        }
      }
    }
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("[AABG] EXP: getSharedChannel()  ") + errorText(e);
    Zlog::log()->error(text);
    offer = {nullptr, SharePkgResult::error,
             QStringLiteral("Could not load the invite: ") + errorText(e)};
  }
  if (relay && relay->hasRpc()) co_await relay->rpc().close();
  co_return offer;
}

QCoro::Task<AppActionsBG::SharePkgDedupAnswer> AppActionsBG::_procSharedPkgDedup(SharePkgData pkg) {
  const DedupResult dedup = SharePkgTools::dedupSharePkgData(
      QList(connState->channels), pkg, QList(connState->relayPools), QList(connState->relays));
  if (dedup.isDuplicate || !dedup.pkgData) {
    Zlog::log()->warning(
        QStringLiteral("[AABG] _procSharedPkgDedup() package has same channel UUID as existing "
                       "channel, cannot add package"));
    co_return SharePkgDedupAnswer{std::nullopt, SharePkgResult::sameUUID};
  }
  co_return SharePkgDedupAnswer{dedup.pkgData, SharePkgResult::success};
}

QCoro::Task<> AppActionsBG::setSharedChannelAccept(bool accept, std::optional<QString> channelAlias,
                                                   std::optional<bool> notifyAlias,
                                                   std::optional<bool> notifyEnabled,
                                                   std::optional<QString> notifyAliasText) {
  if (!accept || !pendingSharePkg) {
    pendingSharePkg.reset();
    _options.pushes.sendRelayStateResult(IsoSharePkgResult());
    co_return;
  }
  Zlog::log()->fatal(QStringLiteral("[WTF] [BG] alias: ") +
                     (channelAlias ? peerTextForLog(*channelAlias) : QStringLiteral("null")) +
                     QStringLiteral("  notifyAlias: ") + flagText(notifyAlias) +
                     QStringLiteral("  notifyEnabled: ") + flagText(notifyEnabled));

  // Taken out while it is imported: a second confirmation meanwhile finds nothing pending
  // instead of importing the channel twice.
  SharePkgData pkg = *std::exchange(pendingSharePkg, std::nullopt);
  const QString channelUuid = pkg.channels.isEmpty() ? QString() : pkg.channels.first()->uuid;
  try {
    co_await _acceptSharePkg(pkg, std::move(channelAlias), notifyAlias, notifyEnabled,
                             std::move(notifyAliasText));
  } catch (...) {
    // Pending again only when nothing of it was imported; a channel that is here already must
    // not be imported a second time.
    const bool imported = std::any_of(
        connState->channels.cbegin(), connState->channels.cend(), [&channelUuid](const auto& c) {
          return c && c->channelData && c->channelData->uuid == channelUuid;
        });
    if (!imported && !pendingSharePkg) pendingSharePkg = pkg;
    throw;
  }
}

QCoro::Task<> AppActionsBG::_acceptSharePkg(SharePkgData pkg, std::optional<QString> channelAlias,
                                            std::optional<bool> notifyAlias,
                                            std::optional<bool> notifyEnabled,
                                            std::optional<QString> notifyAliasText) {
  // Vetted when it was fetched; again here, as nothing the sender claimed is ever adopted.
  if (std::optional<QString> refusal = vetIncomingPkg(pkg)) {
    throw std::invalid_argument(("Share package refused: " + *refusal).toStdString());
  }
  const std::shared_ptr<ChannelData> channel = pkg.channels.first();
  auto me = std::make_shared<SomebodyData>(SomebodyData::blank());
  me->uuid = Cuid::generate();
  me->alias = channel->me ? channel->me->alias : std::nullopt;
  channel->me = me;
  if (channelAlias) channel->alias = channelAlias;
  // Whether the relays may show an alias in notifications: the one typed for them, else the
  // channel alias, or none.
  if (notifyAliasText && !notifyAliasText->trimmed().isEmpty()) {
    channel->notifyAlias = notifyAliasText->trimmed().left(ChannelData::kNotifyAliasLength);
  } else if (notifyAlias) {
    if (!*notifyAlias) {
      channel->notifyAlias.reset();
    } else if (channel->alias) {
      channel->notifyAlias = channel->alias->left(ChannelData::kNotifyAliasLength);
    }
  }
  if (notifyEnabled) channel->notifyEnabledUser = *notifyEnabled;

  co_await _procSharePkgComplete(pkg);
  // Without a cipher configuration the channel is plaintext and keeps no ratchet.
  if (channel->ccc) co_await procMsg->initializeChannelRatchet(*channel->ccc, channel->uuid);
}

// ---- the import, shared with the developer seed

QCoro::Task<> AppActionsBG::_procSharePkgComplete(SharePkgData pkg) {
  if (std::optional<QString> refusal = boundsRefusal(pkg)) {
    throw std::invalid_argument(("Share package refused: " + *refusal).toStdString());
  }
  const std::optional<SharePkgData> stored = co_await myStowbin->storePkgDataAll(std::move(pkg));
  if (!stored) {
    throw TzmWtfException(QStringLiteral("procSharePkg() failed to store SharePkgData to DB"));
  }
  auto imported = std::make_shared<SharePkgData>(*stored);
  const bool isNewPool = !imported->relayPoolState;
  co_await _procSharePkgState(imported, isNewPool);
  if (!co_await _procSharePkgUI(imported)) {
    _options.pushes.sendRelayStateResult(IsoSharePkgResult());
  }
}

QCoro::Task<bool> AppActionsBG::_procSharePkgState(std::shared_ptr<SharePkgData> pkg,
                                                   bool isNewPool) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] _procSharePkgState() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        std::shared_ptr<RelayPoolState> pool;
        QList<std::shared_ptr<ChannelState>> newChannels;
        const auto routeTo = [&newChannels](const std::shared_ptr<RelayState>& relay) {
          for (const auto& channel : newChannels) {
            relay->channelsByUuid.insert(channel->channelData->uuid, channel);
            relay->channelsByDbid.insert(channel->channelData->dbid, channel);
          }
        };

        if (isNewPool) {
          pool = std::make_shared<RelayPoolState>(pkg->relayPool);
          for (const auto& channel : pkg->channels) {
            auto state = std::make_shared<ChannelState>(channel, pool);
            connState->addChannel(state);
            newChannels.append(state);
          }
          QList<std::shared_ptr<RelayState>> relays;
          // The stored package lists the relays it added, then the local ones it reuses.
          for (const auto& record : pkg->relays) {
            if (!record || connState->relayStateMap.contains(record->dbid)) continue;
            auto relay = RelayState::create(record, _options.relayTimings);
            routeTo(relay);
            connState->addRelay(relay);
            relays.append(relay);
          }
          for (const auto& reusedBase : pkg->relayStates) {
            auto reused = std::dynamic_pointer_cast<RelayState>(reusedBase);
            if (!reused) continue;
            routeTo(reused);
            relays.append(reused);
          }
          pool->initState(relays, newChannels);
          connState->addRelayPool(pool);
          pkg->relayPoolState = pool;
          const bool connected = co_await pool->connect(procMsg, connState.get());
          Zlog::log()->info(
              QStringLiteral("[AABG] _procSharePkgState() connected new relay pool ") +
              peerTextForLog(pkg->relayPool->name) + QStringLiteral(", isConnected: ") +
              (connected ? QStringLiteral("true") : QStringLiteral("false")));
        } else {
          pool = std::dynamic_pointer_cast<RelayPoolState>(pkg->relayPoolState);
          if (!pool) throw TzmWtfException(QStringLiteral("the reused pool has no live state"));
          for (const auto& channel : pkg->channels) {
            auto state = std::make_shared<ChannelState>(channel, pool);
            connState->addChannel(state);
            pool->channelStates.append(state);
            pool->addImportChannelLive(state);
            newChannels.append(state);
          }
        }

        QList<ChannelData> records;
        for (const auto& channel : pkg->channels) records.append(*channel);
        co_await pool->ensureChannelsRegistered(records);
        co_return true;
      });
}

QCoro::Task<bool> AppActionsBG::_procSharePkgUI(std::shared_ptr<SharePkgData> pkg) {
  co_return tryLogged({QStringLiteral("[AABG] _procSharePkgUI() error:\n")}, false, [&]() -> bool {
    const auto pool = std::dynamic_pointer_cast<RelayPoolState>(pkg->relayPoolState);
    if (!pool) throw TzmWtfException(QStringLiteral("the package has no relay pool state"));
    const RelayPoolUI poolUI(pool->relayPoolData, pool->isConnected);
    QList<QVariantMap> relays;
    for (const auto& relay : pool->relayStates()) {
      relays.append(RelayStateUI(relay->relayData, relay->status, relay->lastError()).toMap());
    }
    QList<QVariantMap> channels;
    for (const auto& channel : pkg->channels) {
      std::shared_ptr<ChannelStateUI> ui = _channelState2UI(*channel);
      if (!ui) {
        ui = std::make_shared<ChannelStateUI>(channel->dbid, SomebodyStateUI(QString()),
                                              channel->name,
                                              QHash<QString, std::shared_ptr<SomebodyStateUI>>(),
                                              channel->relayPoolDbid, channel->uuid);
      }
      channels.append(ui->toMap());
    }
    _options.pushes.sendRelayStateResult(
        IsoSharePkgResult::fromObjects(std::move(channels), poolUI.toMap(), std::move(relays)));
    return true;
  });
}

}  // namespace tzm
