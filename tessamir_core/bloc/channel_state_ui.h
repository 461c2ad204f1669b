// The view model of one channel: its settings as the screens show them, its members, the
// messages loaded so far in display order and its attachment transfers' progress. Only the
// settings cross to the UI context (as a map); messages, progress, share invites and the paging
// flag live on the UI side only. Used in one context at a time, without locking.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <deque>
#include <memory>
#include <optional>

#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/channel_share_invite_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/view_models/attachment_transfer_progress.h"
#include "tessamir_core/view_models/channel_style_ui.h"
#include "tessamir_core/view_models/msg_data_ui.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "tessamir_core/view_models/somebody_state_ui.h"

namespace tzm {

// The constructor's named arguments, with their defaults.
struct ChannelStateUINamed {
  std::optional<QString> alias;
  std::shared_ptr<CCCData> ccc;
  std::optional<QDateTime> creationDate;  // none: 2025-12-05T00:00:00Z
  bool isAdmin = false;
  bool isReadOnly = false;
  std::optional<QDateTime> lastSeenDate;
  std::shared_ptr<MediaSettingsData> media;
  std::optional<qint64> msgLifecycleDays;
  qint64 newMsgCount = 0;
  std::optional<QString> notifyAlias;
  bool notifyAllowed = false;
  bool notifyEnabled = false;
  bool shareEnabled = false;
  std::optional<QString> tags;
  qint64 totalMsgCount = 0;
};

class ChannelStateUI {
 public:
  // The name a map without "name" reads with.
  static constexpr const char* kMissingName =
      "ERR: check channel_state_UI:20 ChannelStateUI.fromMap()";

  using Named = ChannelStateUINamed;

  ChannelStateUI(qint64 dbid, SomebodyStateUI me, QString name,
                 QHash<QString, std::shared_ptr<SomebodyStateUI>> othersMap, qint64 relayPoolID,
                 QString uuid, Named named = {});

  qint64 dbid;
  QString uuid;
  QString _name;
  std::optional<QString> alias;
  std::shared_ptr<SomebodyStateUI> me;
  QHash<QString, std::shared_ptr<SomebodyStateUI>> othersMap;
  qint64 relayPoolID;
  qint64 newMsgCount;
  qint64 totalMsgCount;
  bool notifyAllowed;
  bool notifyEnabled;
  std::optional<QString> notifyAlias;
  bool shareEnabled;
  bool isAdmin;
  bool isReadOnly;
  QDateTime creationDate;
  std::optional<QDateTime> lastSeenDate;
  std::optional<QString> tags;
  std::shared_ptr<CCCData> ccc;
  std::shared_ptr<MediaSettingsData> media;
  std::optional<qint64> msgLifecycleDays;
  // The pool object of the UI's store itself, so its connected flag shows in every channel.
  std::shared_ptr<RelayPoolUI> relayPoolUI;
  std::optional<QList<std::shared_ptr<ChannelShareInviteData>>> _shareInvites;
  ChannelStyleUI channelStyle;
  // Paging: no older page is asked for while allMsgsLoaded; hasMoreMessages goes to the columns.
  bool allMsgsLoaded = false;
  bool hasMoreMessages = true;

  // Members get fresh avatar colours; only invites not expired are kept.
  static ChannelStateUI fromChannelData(const ChannelData& data);
  // The 22 settings keys.
  QVariantMap toMap() const;
  // Fails (RecordTypeError) on a missing required key or a value of another kind.
  static ChannelStateUI fromMap(const QVariantMap& map);

  // ---- messages
  using MessageList = QList<std::shared_ptr<MsgDataUI>>;
  // Newest first: relay sequence within one relay, else Lamport clock (then sender uuid), else
  // local sequence; ties keep queue order. Cached until the next change; the cache is one shared
  // list that every chat view of the channel holds, so a row inserted through one view shows in
  // all until the next re-sort makes a new list. Messages newer than every listed one go in front
  // of that same list: whoever adds a message then notifies the views (AppActionsUI::notifyUI).
  const std::shared_ptr<MessageList>& messages();
  // A newer message.
  void addMessage(std::shared_ptr<MsgDataUI> message);
  // An older page, newest first.
  void addAllMessages(const QList<std::shared_ptr<MsgDataUI>>& page);
  // While deferred (nested), added messages are buffered and merged in one re-sort at the end.
  void deferDirty(bool defer);
  [[nodiscard]] bool isDeferred() const { return _deferDepth > 0; }
  void clearMessages();
  bool removeMessageByTimestamp(qint64 ms);
  std::shared_ptr<MsgDataUI> findMessageByAttachmentKey(qint64 ms) const;
  [[nodiscard]] bool messagesIsEmpty() const { return _msgQueue.empty(); }
  qsizetype messagesLength() const { return static_cast<qsizetype>(_msgQueue.size()); }
  [[nodiscard]] bool hasBeenViewed() const { return !_msgQueue.empty(); }

  // Negative puts a first (a is newer).
  static int _compareMessagesByOrder(const MsgData& a, const MsgData& b);
  // Serial-number comparison over 64 bits.
  [[nodiscard]] static bool _isRelaySeqNewer(qint64 a, qint64 b);

  // ---- members
  std::shared_ptr<SomebodyStateUI> updateOrAddSomebody(const QString& uuid,
                                                       const std::optional<QString>& alias);
  void updateSomebody(const QString& uuid, const std::optional<QString>& alias);
  void setMe(SomebodyStateUI member);

  // ---- attachment progress
  void updateAttachmentTransferProgress(const QString& key, qint64 bytesDone, qint64 totalBytes,
                                        int status, const QString& message,
                                        std::optional<bool> isDownload = std::nullopt);
  [[nodiscard]] std::optional<AttachmentTransferProgress> getAttachmentTransferProgress(
      const QString& key) const;
  void clearAttachmentTransferProgress(const QString& key) { _attachmentProgress.remove(key); }

  // ---- getters
  QString name() const;
  [[nodiscard]] bool isStarred() const;
  QList<std::shared_ptr<ChannelShareInviteData>> shareInvites() const {
    return _shareInvites.value_or(QList<std::shared_ptr<ChannelShareInviteData>>());
  }

  // The settings that matter for debugging; never the channel uuid.
  QString toString() const;

 private:
  void _assignLocalSequenceIfMissing(MsgDataUI& message);
  void _markListDirty();
  void _updateMessages(const std::shared_ptr<SomebodyStateUI>& member);

  std::deque<std::shared_ptr<MsgDataUI>> _msgQueue;
  QHash<QString, AttachmentTransferProgress> _attachmentProgress;
  std::shared_ptr<MessageList> _sortedCache;
  // Newer messages added since _sortedCache was made, oldest first; merged in by messages().
  QList<std::shared_ptr<MsgDataUI>> _addedSinceSort;
  bool _listDirty = true;
  int _deferDepth = 0;
  QList<std::shared_ptr<MsgDataUI>> _deferredNewer;
  QList<std::shared_ptr<MsgDataUI>> _deferredOlder;
  qint64 _localSeq = 0;
};

}  // namespace tzm
