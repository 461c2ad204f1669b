// Stand-ins for the export views a chat column hosts in its overlays, until the export screens
// bring them: each keeps what it was given, names itself in plain text and offers its operations
// to be run (by a person's choice later, by tests now). The picker and the progress sheet are
// the real ones (attachmentz/).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/bloc/attachment_export_options.h"
#include "tessamir/bloc/attachment_export_result.h"
#include "tessamir/widgetz/placeholder_w.h"

namespace tzm {

class AttachmentMeta;
class ChannelStateUI;
class MsgDataAttachments;

using AttachmentList = QList<std::shared_ptr<AttachmentMeta>>;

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
