/*
 * Holds what the views show of one channel: members, settings, messages and attachment progress,
 * built from a stored record or a map. Messages enter an unsorted queue, and messages() sorts them
 * on demand into a cached list, newest first, which later calls reuse or extend. Between
 * deferDirty(true) and its matching deferDirty(false), added messages wait in two buffers that are
 * then moved into the queue. Messages point at shared member objects, so the methods that change a
 * member finish by relinking the messages it sent.
 */
#include "tessamir_core/bloc/channel_state_ui.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/view_model_maps.h"

namespace tzm {

namespace {

// Used when the constructor gets no creation date. A fixed UTC instant rather than the current
// time, so the same input gives the same channel.
QDateTime defaultCreationDate() {
  return QDateTime::fromString(QStringLiteral("2025-12-05T00:00:00Z"), Qt::ISODate);
}

// None becomes an invalid QVariant, so the key still appears in the map; an empty string stays a
// valid value, distinct from none.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

// Microseconds / 1000, floored: Qt holds milliseconds already.
QVariant msOrNull(const std::optional<QDateTime>& v) {
  return v ? QVariant(v->toMSecsSinceEpoch()) : QVariant();
}

// Both the uuid and the own-message flag must agree: a message marked as mine is not linked to
// another member, even one with the same uuid.
bool sameSender(const MsgDataUI& m, const SomebodyStateUI& member, bool memberIsMe) {
  return m.msgData.userUuid == member.uuid && m.me == memberIsMe;
}

}  // namespace

// `me` is moved into a new shared object of this channel, while othersMap keeps pointing at the
// member objects the caller put in it.
ChannelStateUI::ChannelStateUI(qint64 dbid_, SomebodyStateUI me_, QString name_,
                               QHash<QString, std::shared_ptr<SomebodyStateUI>> othersMap_,
                               qint64 relayPoolID_, QString uuid_, Named named)
    : dbid(dbid_),
      uuid(std::move(uuid_)),
      _name(std::move(name_)),
      alias(std::move(named.alias)),
      me(std::make_shared<SomebodyStateUI>(std::move(me_))),
      othersMap(std::move(othersMap_)),
      relayPoolID(relayPoolID_),
      newMsgCount(named.newMsgCount),
      totalMsgCount(named.totalMsgCount),
      notifyAllowed(named.notifyAllowed),
      notifyEnabled(named.notifyEnabled),
      notifyAlias(std::move(named.notifyAlias)),
      shareEnabled(named.shareEnabled),
      isAdmin(named.isAdmin),
      isReadOnly(named.isReadOnly),
      creationDate(named.creationDate ? *named.creationDate : defaultCreationDate()),
      lastSeenDate(std::move(named.lastSeenDate)),
      tags(std::move(named.tags)),
      ccc(std::move(named.ccc)),
      media(std::move(named.media)),
      msgLifecycleDays(named.msgLifecycleDays) {}

// Null members are skipped, since toMap() dereferences each entry of othersMap. Of two members
// with the same uuid, the later one stays.
ChannelStateUI ChannelStateUI::fromChannelData(const ChannelData& data) {
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others;
  for (const std::shared_ptr<SomebodyData>& member : data.others) {
    if (!member) continue;
    others.insert(member->uuid,
                  std::make_shared<SomebodyStateUI>(SomebodyStateUI::fromSomebodyData(*member)));
  }
  // `me` is dereferenced without a check throughout this class, so a record without one gets a
  // blank member instead of null.
  const SomebodyStateUI me =
      data.me ? SomebodyStateUI::fromSomebodyData(*data.me) : SomebodyStateUI::blank();
  // The notify names cross over: notifyAllowed comes from the record's notifyEnable, and
  // notifyEnabled from its notifyEnabledUser. The total is not read from the record and starts at
  // 0.
  ChannelStateUI out(data.dbid, me, data.name, std::move(others), data.relayPoolDbid, data.uuid,
                     {.alias = data.alias,
                      .ccc = data.ccc,
                      .creationDate = data.timestamp,
                      .isAdmin = data.isAdmin,
                      .isReadOnly = data.isReadOnly,
                      .lastSeenDate = data.lastSeenDate,
                      .media = data.media,
                      .msgLifecycleDays = data.msgLifecycleDays,
                      .newMsgCount = data.newMsgCount,
                      .notifyAlias = data.notifyAlias,
                      .notifyAllowed = data.notifyEnable,
                      .notifyEnabled = data.notifyEnabledUser,
                      .shareEnabled = data.shareEnabled,
                      .tags = data.tags,
                      .totalMsgCount = 0});
  // Expiry is checked once, here; an invite that runs out later stays listed. A record whose
  // invites have all expired gives an empty list, one without a list leaves the field as it was
  // constructed.
  if (data.shareInvites) {
    QList<std::shared_ptr<ChannelShareInviteData>> valid;
    for (const auto& invite : *data.shareInvites) {
      if (invite && !invite->isExpired()) valid.append(invite);
    }
    out._shareInvites = std::move(valid);
  }
  return out;
}

// Messages, attachment progress and share invites are not written, so they do not survive a trip
// through fromMap().
QVariantMap ChannelStateUI::toMap() const {
  QVariantMap others;
  for (auto it = othersMap.cbegin(); it != othersMap.cend(); ++it) {
    others.insert(it.key(), it.value()->toMap());
  }
  // The name is written raw, not through name(), which would prefer the alias: with name "chat"
  // and alias "work", the map holds both and neither replaces the other.
  return {
      {QStringLiteral("dbid"), dbid},
      {QStringLiteral("uuid"), uuid},
      {QStringLiteral("name"), _name},
      {QStringLiteral("newMsgCount"), newMsgCount},
      {QStringLiteral("totalMsgCount"), totalMsgCount},
      {QStringLiteral("relayPoolID"), relayPoolID},
      {QStringLiteral("othersMap"), others},
      {QStringLiteral("me"), me->toMap()},
      {QStringLiteral("alias"), orNull(alias)},
      {QStringLiteral("notifyAllowed"), notifyAllowed},
      {QStringLiteral("notifyEnabled"), notifyEnabled},
      {QStringLiteral("notifyAlias"), orNull(notifyAlias)},
      {QStringLiteral("shareEnabled"), shareEnabled},
      {QStringLiteral("isAdmin"), isAdmin},
      {QStringLiteral("tags"), orNull(tags)},
      {QStringLiteral("creationDate"), creationDate.toMSecsSinceEpoch()},
      {QStringLiteral("lastSeenDate"), msOrNull(lastSeenDate)},
      {QStringLiteral("isReadOnly"), isReadOnly},
      {QStringLiteral("ccc"), ccc ? QVariant(ccc->toMap()) : QVariant()},
      {QStringLiteral("media"), media ? QVariant(media->toMap()) : QVariant()},
      {QStringLiteral("msgLifecycleDays"),
       msgLifecycleDays ? QVariant(*msgLifecycleDays) : QVariant()},
      {QStringLiteral("relayPoolUI"), relayPoolUI ? QVariant(relayPoolUI->toMap()) : QVariant()},
  };
}

ChannelStateUI ChannelStateUI::fromMap(const QVariantMap& map) {
  using namespace mapread;
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others;
  if (const auto o = optionalMap(map, QStringLiteral("othersMap"))) {
    for (auto it = o->cbegin(); it != o->cend(); ++it) {
      others.insert(it.key(), std::make_shared<SomebodyStateUI>(
                                  SomebodyStateUI::fromMap(requiredMap(*o, it.key()))));
    }
  }
  Named named{
      .alias = strictOptionalString(map, QStringLiteral("alias")),
      .creationDate = localDateTime(requiredInt(map, QStringLiteral("creationDate")),
                                    QStringLiteral("creationDate")),
      .isAdmin = requiredBool(map, QStringLiteral("isAdmin")),
      .isReadOnly = strictBool(map, QStringLiteral("isReadOnly"), false),
      .msgLifecycleDays = strictOptionalInt(map, QStringLiteral("msgLifecycleDays")),
      .newMsgCount = strictInt(map, QStringLiteral("newMsgCount"), 0),
      .notifyAlias = strictOptionalString(map, QStringLiteral("notifyAlias")),
      .notifyAllowed = requiredBool(map, QStringLiteral("notifyAllowed")),
      .notifyEnabled = requiredBool(map, QStringLiteral("notifyEnabled")),
      .shareEnabled = requiredBool(map, QStringLiteral("shareEnabled")),
      .tags = strictOptionalString(map, QStringLiteral("tags")),
      .totalMsgCount = strictInt(map, QStringLiteral("totalMsgCount"), 0),
  };
  // Converted only when present, so a channel without a last-seen date keeps none instead of
  // getting the start of the epoch.
  if (const auto last = strictOptionalInt(map, QStringLiteral("lastSeenDate"))) {
    named.lastSeenDate = localDateTime(*last, QStringLiteral("lastSeenDate"));
  }
  if (const auto c = optionalMap(map, QStringLiteral("ccc"))) {
    named.ccc = std::make_shared<CCCData>(CCCData::fromMap(*c));
  }
  // Media settings of another kind are left out rather than refused.
  const int mediaType = map.value(QStringLiteral("media")).metaType().id();
  // A missing key has neither type, so it leaves the media settings unset as well.
  if (mediaType == QMetaType::QVariantMap || mediaType == QMetaType::QVariantHash) {
    named.media = std::make_shared<MediaSettingsData>(
        MediaSettingsData::fromMap(requiredMap(map, QStringLiteral("media"))));
  }
  ChannelStateUI out(strictInt(map, QStringLiteral("dbid"), 0),
                     SomebodyStateUI::fromMap(requiredMap(map, QStringLiteral("me"))),
                     strictString(map, QStringLiteral("name"), QString::fromLatin1(kMissingName)),
                     std::move(others), strictInt(map, QStringLiteral("relayPoolID"), 0),
                     strictString(map, QStringLiteral("uuid"), QString()), std::move(named));
  // The pool is not a constructor argument, so it is attached afterwards.
  if (const auto pool = optionalMap(map, QStringLiteral("relayPoolUI"))) {
    out.relayPoolUI = std::make_shared<RelayPoolUI>(RelayPoolUI::fromMap(*pool));
  }
  return out;
}

// ---- messages

bool ChannelStateUI::_isRelaySeqNewer(qint64 a, qint64 b) {
  // Compares on a circle of 2^64 values: a is newer when it lies fewer than 2^63 steps ahead of b.
  // Unsigned subtraction wraps without undefined behaviour. For a = 5, b = 3, d is 2, so newer;
  // for a = 3, b = 5, d is 2^64 - 2, so not. For the values from 1 up that
  // _compareMessagesByOrder() passes, this equals a > b.
  const quint64 d = static_cast<quint64>(a) - static_cast<quint64>(b);
  return d != 0 && d < (quint64{1} << 63);
}

// Negative puts a first, and the newer message goes first. The first measure that both messages
// carry decides: the relay's sequence, then the logical clock, then the local arrival number.
int ChannelStateUI::_compareMessagesByOrder(const MsgData& a, const MsgData& b) {
  // A sequence below 1 counts as absent.
  const bool aSeq = a.relaySequence && *a.relaySequence >= 1;
  const bool bSeq = b.relaySequence && *b.relaySequence >= 1;
  // Sequences are compared only within one relay. There, 8 goes before 5 whatever the logical
  // clocks say.
  if (aSeq && bSeq && a.relayDbid && b.relayDbid && *a.relayDbid == *b.relayDbid) {
    if (*a.relaySequence == *b.relaySequence) return 0;
    return _isRelaySeqNewer(*a.relaySequence, *b.relaySequence) ? -1 : 1;
  }
  if (a.logicalClock && b.logicalClock) {
    if (*a.logicalClock != *b.logicalClock) return *a.logicalClock > *b.logicalClock ? -1 : 1;
    // Equal clocks are settled by the uuid, which does not depend on arrival order: with clock 4
    // on both, uuid "b" goes before "a".
    const int c = QString::compare(a.userUuid, b.userUuid);
    return c == 0 ? 0 : (c > 0 ? -1 : 1);
  }
  if (a.ingestOrderLocal && b.ingestOrderLocal) {
    if (*a.ingestOrderLocal == *b.ingestOrderLocal) return 0;
    return *a.ingestOrderLocal > *b.ingestOrderLocal ? -1 : 1;
  }
  // Nothing to compare by: the stable sorts then leave the two in queue order.
  return 0;
}

// Returns the cached list as it is when nothing was added or changed. Otherwise the same list
// object may grow in place, or a new one may replace it while holders of the old one keep the old
// entries; so callers ask again after a change rather than hold on to the result. The reference is
// to the cache pointer itself, which _markListDirty() resets.
const std::shared_ptr<ChannelStateUI::MessageList>& ChannelStateUI::messages() {
  if (!_listDirty && _sortedCache && !_addedSinceSort.isEmpty()) {
    // Only newer messages came since the last sort: merged into it, as a full stable sort of
    // the queue (where they stand first) would place them, without sorting the rest again.
    std::vector<std::shared_ptr<MsgDataUI>> added(_addedSinceSort.crbegin(),
                                                  _addedSinceSort.crend());
    const auto before = [](const auto& a, const auto& b) {
      return _compareMessagesByOrder(a->msgData, b->msgData) < 0;
    };
    // `added` was filled latest first, as push_front leaves the queue. Two equal messages that
    // arrived as m1, m2 therefore stay m2, m1, as in a full sort.
    std::stable_sort(added.begin(), added.end(), before);
    // Compares the newest listed message with the oldest added one. Listed clocks 9, 7 and added
    // 11, 10: 9 does not go before 10, so both go in front. With added 11, 8, 9 goes before 8 and
    // the lists must be merged into 11, 9, 8, 7.
    if (_sortedCache->isEmpty() || !before(_sortedCache->first(), added.back())) {
      // The usual case, new messages newer than every listed one: they go in front of the list
      // the views hold, in place. A new list would copy (and later free) a pointer per message,
      // touching every message's memory twice on each arrival.
      _sortedCache->insert(0, static_cast<qsizetype>(added.size()), nullptr);
      // Fills the null slots just made. begin() is taken after the insert, which may have moved
      // the storage.
      std::move(added.begin(), added.end(), _sortedCache->begin());
      _addedSinceSort.clear();
      return _sortedCache;
    }
    auto merged = std::make_shared<MessageList>();
    merged->reserve(_sortedCache->size() + static_cast<qsizetype>(added.size()));
    // On a tie std::merge takes from its first range, so an added message goes ahead of an equal
    // listed one, matching its place in the queue.
    std::merge(added.begin(), added.end(), _sortedCache->cbegin(), _sortedCache->cend(),
               std::back_inserter(*merged), before);
    _sortedCache = std::move(merged);
    _addedSinceSort.clear();
  }
  // Passed over after a merge. The rebuild starts from the queue alone, which is why every added
  // message must be there too.
  if (_listDirty || !_sortedCache) {
    std::vector<std::shared_ptr<MsgDataUI>> items(_msgQueue.begin(), _msgQueue.end());
    // A stable sort keeps queue order for messages that compare equal.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return _compareMessagesByOrder(a->msgData, b->msgData) < 0;
    });
    _sortedCache = std::make_shared<MessageList>(items.begin(), items.end());
    // These messages were in the queue and have just been sorted with it; left here, the next call
    // would list them twice.
    _addedSinceSort.clear();
    _listDirty = false;
  }
  return _sortedCache;
}

// Makes sure a message has a local arrival number, the last measure for sorting. A number it
// already has is kept and lifts the counter: with _localSeq at 4, a message carrying 10 sets it to
// 10, and the next one without a number gets 11. A negative number counts as missing.
void ChannelStateUI::_assignLocalSequenceIfMissing(MsgDataUI& message) {
  const std::optional<qint64> local = message.msgData.ingestOrderLocal;
  if (local && *local >= 0) {
    _localSeq = std::max(_localSeq, *local);
    return;
  }
  ++_localSeq;
  message.msgData = message.msgData.withOrderingMetadata(_localSeq);
}

void ChannelStateUI::_markListDirty() {
  if (_deferDepth != 0) return;
  _listDirty = true;
  // Drops the pointer rather than emptying the list, so a view that still holds the list keeps its
  // entries.
  _sortedCache.reset();
  _addedSinceSort.clear();
}

// For a message newer than those held, as a rule; one that turns out older is still sorted into
// place by messages(). The pointer must not be null.
void ChannelStateUI::addMessage(std::shared_ptr<MsgDataUI> message) {
  _assignLocalSequenceIfMissing(*message);
  if (_deferDepth == 0) {
    if (!_listDirty && _sortedCache) {
      // The sorted list stays valid, and messages() only has to work in this one message instead
      // of sorting the whole queue.
      _addedSinceSort.append(message);
    } else {
      _markListDirty();
    }
    _msgQueue.push_front(std::move(message));
  } else {
    // Kept in arrival order; deferDirty(false) turns it round by pushing each one to the front.
    _deferredNewer.append(std::move(message));
  }
}

void ChannelStateUI::addAllMessages(const QList<std::shared_ptr<MsgDataUI>>& page) {
  for (const auto& m : page) _assignLocalSequenceIfMissing(*m);
  if (_deferDepth == 0) {
    // The page goes behind the queue in its own order. Unlike a single new message, it always
    // costs a full sort at the next messages().
    _msgQueue.insert(_msgQueue.end(), page.begin(), page.end());
    _markListDirty();
  } else {
    _deferredOlder.append(page);
  }
}

// Calls nest, and only the outermost false moves the buffers: after true, true, false, false, that
// is the fourth call.
void ChannelStateUI::deferDirty(bool defer) {
  if (defer) {
    ++_deferDepth;
    return;
  }
  // Counting down from here would leave the depth nonzero, and addMessage() would buffer as if a
  // deferral were open.
  if (_deferDepth == 0) {
    Zlog::log()->warning(
        QStringLiteral("[CSUI] deferDirty(false) called without matching deferDirty(true)"));
    return;
  }
  if (--_deferDepth != 0) return;
  const bool buffered = !_deferredNewer.isEmpty() || !_deferredOlder.isEmpty();
  // Gives the queue it would have had without the deferral. Queue b, a with newer c, d and older
  // page z, y becomes d, c, b, a, z, y.
  _msgQueue.insert(_msgQueue.end(), _deferredOlder.begin(), _deferredOlder.end());
  for (const auto& m : _deferredNewer) _msgQueue.push_front(m);
  _deferredNewer.clear();
  _deferredOlder.clear();
  // A deferral that buffered nothing keeps the cached list and costs no new sort.
  if (buffered || _listDirty) {
    _listDirty = true;
    _sortedCache.reset();
    _addedSinceSort.clear();
  }
}

void ChannelStateUI::clearMessages() {
  _msgQueue.clear();
  _deferredNewer.clear();
  _deferredOlder.clear();
  // Numbering can restart because the queue and both buffers are empty: no message held here
  // carries an earlier number.
  _localSeq = 0;
  _markListDirty();
}

// Removes every message with this timestamp, not just the first, from the queue and both buffers.
// Whether there was a match shows in the total size before and after.
bool ChannelStateUI::removeMessageByTimestamp(qint64 ms) {
  const auto hit = [ms](const std::shared_ptr<MsgDataUI>& m) { return m->timestampMs() == ms; };
  const auto before = _msgQueue.size() + static_cast<size_t>(_deferredNewer.size()) +
                      static_cast<size_t>(_deferredOlder.size());
  std::erase_if(_msgQueue, hit);
  _deferredNewer.removeIf(hit);
  _deferredOlder.removeIf(hit);
  const auto after = _msgQueue.size() + static_cast<size_t>(_deferredNewer.size()) +
                     static_cast<size_t>(_deferredOlder.size());
  if (after == before) return false;
  _markListDirty();
  return true;
}

// Searches the buffers as well, so a message is found while a deferral still holds it back. If
// several share the timestamp, the queue goes before the buffers, and the one nearest the front
// wins.
std::shared_ptr<MsgDataUI> ChannelStateUI::findMessageByAttachmentKey(qint64 ms) const {
  for (const auto& m : _msgQueue) {
    if (m->timestampMs() == ms) return m;
  }
  for (const auto* list : {&_deferredNewer, &_deferredOlder}) {
    for (const auto& m : *list) {
      if (m->timestampMs() == ms) return m;
    }
  }
  return nullptr;
}

// ---- members

void ChannelStateUI::_updateMessages(const std::shared_ptr<SomebodyStateUI>& member) {
  // Judged against the current `me`, so setMe() must store the new object before it calls this.
  const bool memberIsMe = member->uuid == me->uuid;
  const auto relink = [&](const std::shared_ptr<MsgDataUI>& m) {
    if (sameSender(*m, *member, memberIsMe)) m->sender = member;
  };
  std::for_each(_msgQueue.begin(), _msgQueue.end(), relink);
  // Buffered messages are relinked too; otherwise they would enter the queue later with their
  // former sender object.
  std::for_each(_deferredNewer.begin(), _deferredNewer.end(), relink);
  std::for_each(_deferredOlder.begin(), _deferredOlder.end(), relink);
}

// For the user's own uuid the alias is ignored and `me` comes back unchanged, so the user is not
// added to the others.
std::shared_ptr<SomebodyStateUI> ChannelStateUI::updateOrAddSomebody(
    const QString& memberUuid, const std::optional<QString>& memberAlias) {
  if (memberUuid == me->uuid) {
    Zlog::log()->warning(
        QStringLiteral("[CSUI] updateOrAddSomebody() skipping — uuid matches me: ") + memberUuid);
    return me;
  }
  // operator[] adds a null pointer for an unknown uuid; the else branch fills it at once, so no
  // null entry stays in the map.
  std::shared_ptr<SomebodyStateUI>& member = othersMap[memberUuid];
  if (member) {
    // Changed in place: whoever holds this object sees the new alias.
    member->alias = memberAlias;
  } else {
    member = std::make_shared<SomebodyStateUI>(memberUuid, memberAlias);
  }
  const std::shared_ptr<SomebodyStateUI> result = member;
  _updateMessages(result);
  return result;
}

// Unlike updateOrAddSomebody(), an unknown uuid is logged and adds nobody.
void ChannelStateUI::updateSomebody(const QString& memberUuid,
                                    const std::optional<QString>& memberAlias) {
  const auto it = othersMap.find(memberUuid);
  if (it == othersMap.end()) {
    Zlog::log()->error(QStringLiteral("[CSUI] updateSomebody() user not found: ") + memberUuid);
    return;
  }
  (*it)->alias = memberAlias;
  _updateMessages(*it);
}

// Makes a new object instead of changing the old one, so the messages have to be relinked. An own
// message with a different uuid keeps its previous sender.
void ChannelStateUI::setMe(SomebodyStateUI member) {
  me = std::make_shared<SomebodyStateUI>(std::move(member));
  _updateMessages(me);
}

// ---- attachment progress

void ChannelStateUI::updateAttachmentTransferProgress(const QString& key, qint64 bytesDone,
                                                      qint64 totalBytes, int status,
                                                      const QString& message,
                                                      std::optional<bool> isDownload) {
  // Without a given direction the one stored under the key is kept, or the default for a new key.
  // The other fields are replaced as a whole.
  const bool download = isDownload.value_or(_attachmentProgress.value(key).isDownload);
  _attachmentProgress.insert(key, AttachmentTransferProgress{.bytesDone = bytesDone,
                                                             .totalBytes = totalBytes,
                                                             .status = status,
                                                             .message = message,
                                                             .isDownload = download});
}

std::optional<AttachmentTransferProgress> ChannelStateUI::getAttachmentTransferProgress(
    const QString& key) const {
  // An empty key never finds anything, even if progress was stored under one. Otherwise the caller
  // gets a copy, which later updates do not change.
  if (key.isEmpty()) return std::nullopt;
  const auto it = _attachmentProgress.constFind(key);
  if (it == _attachmentProgress.cend()) return std::nullopt;
  return *it;
}

// ---- getters

QString ChannelStateUI::name() const {
  // An alias of blanks only does not count. One that counts is returned untrimmed: " work " keeps
  // its spaces.
  return alias && !alias->trimmed().isEmpty() ? *alias : _name;
}

bool ChannelStateUI::isStarred() const {
  if (!tags) return false;
  for (const QString& tag : tags->split(QLatin1Char(','))) {
    // Spaces and case do not matter, but the whole tag must match: "news, Starred" counts,
    // "starred2" does not.
    if (tag.trimmed().toLower() == QStringLiteral("starred")) return true;
  }
  return false;
}

QString ChannelStateUI::toString() const {
  const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  const auto n = [](qint64 v) { return QString::number(v); };
  // The name shown is the one from name(), so it equals a non-blank alias. Without a pool,
  // isConnected reads false.
  return QStringLiteral("ChannelStateUI{dbid: ") + n(dbid) + QStringLiteral(", name: ") + name() +
         QStringLiteral(", alias: ") + alias.value_or(QStringLiteral("null")) +
         QStringLiteral(", me: ") + me->toString() + QStringLiteral(", relayPoolID: ") +
         n(relayPoolID) + QStringLiteral(", isConnected: ") +
         flag(relayPoolUI && relayPoolUI->isConnected) + QStringLiteral(", newMsgCount: ") +
         n(newMsgCount) + QStringLiteral(", totalMsgCount: ") + n(totalMsgCount) +
         QStringLiteral(", messagesLength: ") + n(messagesLength()) +
         QStringLiteral(", isNotifyEnabled: ") + flag(notifyEnabled) +
         QStringLiteral(", relayPoolUI: ") +
         (relayPoolUI ? relayPoolUI->toString() : QStringLiteral("null")) + QLatin1Char('}');
}

}  // namespace tzm
