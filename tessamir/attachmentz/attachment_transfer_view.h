// What the transfer progress sheet shows, derived from the one progress entry the worker keeps
// for a whole attachment message and the sizes of its files: each file's status and share, the
// counts, and the header, status line and buttons. Pure functions: the sheet redraws from them.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/view_models/attachment_transfer_progress.h"

namespace tzm {

using TransferEntry = std::optional<AttachmentTransferProgress>;

struct VirtualFileStatus {
  AttachmentStatus status = AttachmentStatus::pending;
  std::optional<double> fraction;
  bool operator==(const VirtualFileStatus&) const = default;
};

// File `k` of `items` under the entry.
VirtualFileStatus virtualFileStatus(const QList<std::shared_ptr<AttachmentMeta>>& items,
                                    qsizetype k, const TransferEntry& entry);

struct TransferView {
  enum class Icon { none, success, failure };
  enum class Bar { none, indeterminate, value };
  enum class Tone { plain, primary, error };

  QList<VirtualFileStatus> files;
  int failed = 0;
  int complete = 0;
  int pending = 0;
  bool allComplete = false;
  bool hasErrors = false;
  bool finishedWithFailures = false;
  bool inProgress = false;
  bool isDownload = false;
  double overallFraction = 0;

  Icon icon = Icon::none;
  QString title;  // actionText and " Complete", " Failed" or " Progress"
  Tone titleTone = Tone::plain;
  QString percent;  // "25%", or empty
  Bar bar = Bar::none;
  double barValue = 0;
  Tone barTone = Tone::primary;
  QString statusLine;
  Tone statusTone = Tone::plain;
  bool showRetry = false;
  bool showDelete = false;
  bool showCancel = false;
  bool mainIsDone = false;  // "Done", else "Close"
};

// `actionText` is "Send" for an own message, else "Receive".
TransferView describeTransfer(const QList<std::shared_ptr<AttachmentMeta>>& items,
                              const TransferEntry& entry, bool ownMessage,
                              const QString& actionText);

// "Waiting", "Sending" or "Receiving", "Complete", "Failed", "Expired".
QString fileStatusLabel(AttachmentStatus status, bool isDownload);

}  // namespace tzm
