// The attachment metadata of every channel: one lazy box of MsgDataAttachments per channel,
// named by the channel's attachmentsBoxCuid and keyed by the message's timestamp in
// milliseconds as plain decimal text.
//
// Boxes are opened at first use and cached by channel dbid. Failures of the boxes pass to the
// caller, except where a deletion says otherwise. Runs on the worker's thread only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class MyStowbinAttachments {
 public:
  using AttachmentsBox = stowbin::LazyBox<MsgDataAttachments>;

  // `database` must outlive the manager and hold the attachment adapters.
  explicit MyStowbinAttachments(stowbin::StowbinImpl& database = stowbin::Stowbin());
  MyStowbinAttachments(const MyStowbinAttachments&) = delete;
  MyStowbinAttachments& operator=(const MyStowbinAttachments&) = delete;

  QCoro::Task<> storeAttachments(qint64 channelDbid, QString boxName, qint64 timestampMs,
                                 std::shared_ptr<MsgDataAttachments> attachments);
  // None when the key holds nothing.
  QCoro::Task<std::shared_ptr<MsgDataAttachments>> loadAttachments(qint64 channelDbid,
                                                                   QString boxName,
                                                                   qint64 timestampMs);
  QCoro::Task<> deleteAttachments(qint64 channelDbid, QString boxName, qint64 timestampMs);
  // Sets the attachment list of each message of the page that has a non-empty record, one
  // read after the other; the others are left as they are.
  QCoro::Task<> populateMsgAttachments(qint64 channelDbid, QString boxName,
                                       QList<std::shared_ptr<MsgDataUI>> messages);
  QCoro::Task<qint64> getEntryCount(qint64 channelDbid, QString boxName);
  // Empties, closes and forgets the channel's cached box (failures pass on), then deletes the
  // box of that name from disk, opened or not (a failure there is logged only).
  QCoro::Task<> deleteChannelAttachmentStowbinBox(qint64 channelDbid, QString boxName);
  // Closes every box, deletes each named box from disk (a box that fails is logged and the next
  // taken) and empties the cache, also when closing failed (that failure then passes on).
  QCoro::Task<> deleteAllChannels(QSet<QString> boxNames);
  // Closes the open boxes; the cache keeps them until nullAttachmentsBoxes.
  QCoro::Task<> closeAllAttachmentsBoxes();
  void nullAttachmentsBoxes() { _attachmentsBoxes.reset(); }

  // The channel's cached box, opened under boxName when none is cached or the cached one was
  // closed.
  std::shared_ptr<AttachmentsBox> _getBox(qint64 channelDbid, const QString& boxName);

 private:
  stowbin::StowbinImpl& _database;
  std::optional<std::map<qint64, std::shared_ptr<AttachmentsBox>>> _attachmentsBoxes;
};

}  // namespace tzm
