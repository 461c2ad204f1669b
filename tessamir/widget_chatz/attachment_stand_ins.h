// Stand-ins for the attachment views a chat column hosts in its overlays, until the attachments
// screens bring them: each keeps what it was given, names itself in plain text and offers its
// operations to be run (by a person's choice later, by tests now).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/bloc/attachment_export_options.h"
#include "tessamir/bloc/attachment_export_result.h"
#include "tessamir/widgetz/placeholder_w.h"

namespace tzm {

class AttachmentMeta;
class ChannelStateUI;
class MsgDataAttachments;

using AttachmentList = QList<std::shared_ptr<AttachmentMeta>>;

class AttachmentPickerSheetW : public PlaceholderW {
  Q_OBJECT

 public:
  using Send = std::function<void(QStringList paths, QStringList names,
                                  std::optional<QString> text, AttachmentExportOptions options,
                                  std::optional<QString> packageId)>;

  AttachmentPickerSheetW(std::shared_ptr<ChannelStateUI> channel, Send send,
                         std::function<void()> close, std::function<void(bool)> hasContent,
                         QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("AttachmentPickerSheetW"), 240, parent),
        channel(std::move(channel)),
        send(std::move(send)),
        close(std::move(close)),
        hasContent(std::move(hasContent)) {}

  std::shared_ptr<ChannelStateUI> channel;
  Send send;
  std::function<void()> close;
  std::function<void(bool)> hasContent;
};

class AttachmentProgressSheetW : public PlaceholderW {
  Q_OBJECT

 public:
  AttachmentProgressSheetW(std::shared_ptr<ChannelStateUI> channel,
                           std::shared_ptr<MsgDataAttachments> attachments,
                           std::optional<QString> transferKey, bool isOwn,
                           std::function<void()> cancelTransfer, std::function<void()> retry,
                           std::function<void()> deleteMessage, std::function<void()> close,
                           QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("AttachmentProgressSheetW"), 200, parent),
        channel(std::move(channel)),
        attachments(std::move(attachments)),
        transferKey(std::move(transferKey)),
        isOwn(isOwn),
        cancelTransfer(std::move(cancelTransfer)),
        retry(std::move(retry)),
        deleteMessage(std::move(deleteMessage)),
        close(std::move(close)) {}

  std::shared_ptr<ChannelStateUI> channel;
  std::shared_ptr<MsgDataAttachments> attachments;
  std::optional<QString> transferKey;
  bool isOwn;
  std::function<void()> cancelTransfer, retry, deleteMessage, close;
};

class ChatColumnOverlayAttachmentExport : public PlaceholderW {
  Q_OBJECT

 public:
  ChatColumnOverlayAttachmentExport(std::shared_ptr<AttachmentMeta> attachment,
                                    std::function<void(AttachmentExportResult)> result,
                                    QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("ChatColumnOverlayAttachmentExport"), 160, parent),
        attachment(std::move(attachment)),
        result(std::move(result)) {}

  std::shared_ptr<AttachmentMeta> attachment;
  std::function<void(AttachmentExportResult)> result;
};

class AttachmentBulkExportSheetW : public PlaceholderW {
  Q_OBJECT

 public:
  using Action = std::function<void(AttachmentBulkExportAction action, AttachmentList chosen,
                                    std::optional<AttachmentExportOptions> options)>;

  AttachmentBulkExportSheetW(AttachmentList items, qint64 channelDbid, bool busy, Action action,
                             QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("AttachmentBulkExportSheetW"), 240, parent),
        items(std::move(items)),
        channelDbid(channelDbid),
        busy(busy),
        action(std::move(action)) {}

  AttachmentList items;
  qint64 channelDbid;
  // The host sets it while it exports; the actions are off meanwhile.
  bool busy;
  Action action;
};

}  // namespace tzm
