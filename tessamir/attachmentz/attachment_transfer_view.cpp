/*
 * Spreads one progress entry for a whole message over its files and turns the result into
 * everything the sheet displays. virtualFileStatus settles one file, using the byte ranges of the
 * files laid end to end in list order, or equal shares when no sizes are known. describeTransfer
 * calls it for each file, counts the outcomes, derives the flags from the counts and then picks
 * texts, tones, bar and buttons from the flags. Nothing is kept between calls.
 */
#include "tessamir/attachmentz/attachment_transfer_view.h"

#include <algorithm>
#include <cmath>

namespace tzm {

namespace {

using Items = QList<std::shared_ptr<AttachmentMeta>>;

// While the worker encrypts or prepares, it counts the plain bytes; on the wire, the encrypted.
bool countsPlainBytes(const QString& phase) {
  // The phase is recognised by how the progress message begins, so rewording those messages means
  // changing these prefixes too. Otherwise the byte ranges would be measured in the wrong unit.
  return phase.startsWith(QLatin1String("Encrypting")) ||
         phase.startsWith(QLatin1String("Encrypted")) ||
         phase.startsWith(QLatin1String("Preparing"));
}

// Falls back to the plain size when the encrypted one is not known.
qint64 fileBytes(const AttachmentMeta& item, bool plain) {
  if (plain) return item.sizeBytes;
  return item.encryptedSizeBytes.value_or(item.sizeBytes);
}

// File `k` owns the bytes from the sum of the sizes before it up to that sum plus its own size.
// With sizes 100 and 300 and 150 bytes done, file 0 is complete and file 1 is transferring at 50 /
// 300, about 0.17. A null item counts as 0 bytes but keeps its place.
VirtualFileStatus fromBytes(const Items& items, qsizetype k, const AttachmentTransferProgress& p) {
  const bool plain = countsPlainBytes(p.message);
  qint64 start = 0;
  for (qsizetype i = 0; i < k; ++i) start += items[i] ? fileBytes(*items[i], plain) : 0;
  const qint64 size = items[k] ? fileBytes(*items[k], plain) : 0;
  const qint64 end = start + size;
  const qint64 done = p.bytesDone;
  if (done >= end) return {AttachmentStatus::complete, std::nullopt};
  if (done > start) {
    const double fraction =
        size < 1 ? 0.0 : std::clamp(static_cast<double>(done - start) / size, 0.0, 1.0);
    return {AttachmentStatus::transferring, fraction};
  }
  return {AttachmentStatus::pending, std::nullopt};
}

// Treats the files as equally large. With 4 files and 60 of 100 bytes done, each share is 0.25:
// files 0 and 1 are complete, file 2 is at (0.6 - 0.5) * 4 = 0.4 and file 3 is pending. An entry
// without a total leaves them all pending.
VirtualFileStatus evenSplit(qsizetype n, qsizetype k, const AttachmentTransferProgress& p) {
  if (n <= 0) return {AttachmentStatus::pending, std::nullopt};
  const double f =
      p.totalBytes < 1 ? 0.0 : static_cast<double>(p.bytesDone) / static_cast<double>(p.totalBytes);
  const double share = 1.0 / static_cast<double>(n);
  if (f >= static_cast<double>(k + 1) * share) return {AttachmentStatus::complete, std::nullopt};
  if (f > static_cast<double>(k) * share) {
    return {AttachmentStatus::transferring,
            std::clamp((f - static_cast<double>(k) * share) * static_cast<double>(n), 0.0, 1.0)};
  }
  return {AttachmentStatus::pending, std::nullopt};
}

qint64 totalBytes(const Items& items) {
  qint64 total = 0;
  for (const auto& item : items) total += item ? item->sizeBytes : 0;
  return total;
}

}  // namespace

// The order of the checks sets the precedence: no entry means the stored status, a complete entry
// completes every file, and a failed entry fails each file not already stored as complete. Only a
// running entry is split by bytes. An index out of range gives the default, pending.
VirtualFileStatus virtualFileStatus(const Items& items, qsizetype k, const TransferEntry& entry) {
  if (k < 0 || k >= items.size()) return {};
  const AttachmentStatus stored =
      items[k] ? attachmentStatusFromIndex(items[k]->status) : AttachmentStatus::pending;
  if (!entry) return {stored, std::nullopt};
  const auto status = attachmentStatusFromIndex(entry->status);
  if (status == AttachmentStatus::complete) return {AttachmentStatus::complete, std::nullopt};
  if (status == AttachmentStatus::error) {
    return {
        stored == AttachmentStatus::complete ? AttachmentStatus::complete : AttachmentStatus::error,
        std::nullopt};
  }
  // If all sizes were 0, fromBytes would give every file an empty range and call it complete at
  // byte 0.
  if (totalBytes(items) < 1) return evenSplit(items.size(), k, *entry);
  return fromBytes(items, k, *entry);
}

TransferView describeTransfer(const Items& items, const TransferEntry& entry, bool ownMessage,
                              const QString& actionText) {
  TransferView v;
  for (qsizetype k = 0; k < items.size(); ++k) {
    const VirtualFileStatus file = virtualFileStatus(items, k, entry);
    v.files.append(file);
    if (file.status == AttachmentStatus::error) {
      ++v.failed;
    } else if (file.status == AttachmentStatus::complete) {
      ++v.complete;
    } else {
      // Takes whatever is neither failed nor complete, transferring and expired files included, so
      // the three counts add up to the number of files.
      ++v.pending;
    }
  }
  const bool entryFailed =
      entry && attachmentStatusFromIndex(entry->status) == AttachmentStatus::error;
  v.allComplete = !items.isEmpty() && v.complete == items.size();
  v.hasErrors = v.failed > 0 || entryFailed;
  // A failure is final only when no file is still pending: 1 complete and 2 failed of 3 is
  // finished, 1 failed and 2 pending is not.
  v.finishedWithFailures = v.hasErrors && v.pending == 0;
  v.inProgress = v.pending > 0 && !v.allComplete;
  v.isDownload = entry ? entry->isDownload : !ownMessage;
  // Without a known total the fraction stays 0, which hides the percentage and makes the bar of a
  // running transfer indeterminate.
  if (entry && entry->totalBytes >= 1) {
    v.overallFraction =
        static_cast<double>(entry->bytesDone) / static_cast<double>(entry->totalBytes);
  }

  if (v.finishedWithFailures) {
    v.icon = TransferView::Icon::failure;
  } else if (v.allComplete) {
    v.icon = TransferView::Icon::success;
  }
  if (v.allComplete) {
    v.title = actionText + QStringLiteral(" Complete");
    v.titleTone = TransferView::Tone::primary;
  } else if (v.finishedWithFailures) {
    v.title = actionText + QStringLiteral(" Failed");
    v.titleTone = TransferView::Tone::error;
  } else {
    v.title = actionText + QStringLiteral(" Progress");
  }
  if (entry && v.overallFraction > 0 && !v.allComplete) {
    v.percent = QString::number(std::lround(v.overallFraction * 100)) + QStringLiteral("%");
  }
  if (entry) {
    if (v.allComplete) {
      v.bar = TransferView::Bar::value;
      v.barValue = 1;
    } else if (v.finishedWithFailures) {
      v.bar = TransferView::Bar::value;
      v.barValue = std::clamp(v.overallFraction, 0.0, 1.0);
    } else if (v.overallFraction > 0) {
      v.bar = TransferView::Bar::value;
      v.barValue = v.overallFraction;
    } else {
      v.bar = TransferView::Bar::indeterminate;
    }
    v.barTone = v.finishedWithFailures ? TransferView::Tone::error : TransferView::Tone::primary;
  }
  if (v.allComplete) {
    v.statusLine = QStringLiteral("All files transferred");
  } else if (v.finishedWithFailures) {
    v.statusLine = QString::number(v.failed) + QStringLiteral(" failed");
  } else if (entry) {
    v.statusLine = entry->message;
  } else {
    v.statusLine = QString::number(v.complete) + QStringLiteral(" of ") +
                   QString::number(items.size()) + QStringLiteral(" complete");
  }
  if (v.finishedWithFailures) {
    v.statusTone = TransferView::Tone::error;
  } else if (v.allComplete) {
    v.statusTone = TransferView::Tone::primary;
  }
  // Retry and delete wait until nothing runs. An empty list also gets here, being neither complete
  // nor in progress; it offers delete, and retry only if the entry failed.
  if (!v.allComplete && !v.inProgress) {
    v.showRetry = v.hasErrors;
    v.showDelete = true;
  }
  v.showCancel = v.inProgress;
  v.mainIsDone = v.allComplete;
  return v;
}

QString fileStatusLabel(AttachmentStatus status, bool isDownload) {
  switch (status) {
    case AttachmentStatus::pending:
      return QStringLiteral("Waiting");
    case AttachmentStatus::transferring:
      return isDownload ? QStringLiteral("Receiving") : QStringLiteral("Sending");
    case AttachmentStatus::complete:
      return QStringLiteral("Complete");
    case AttachmentStatus::error:
      return QStringLiteral("Failed");
    case AttachmentStatus::expired:
      return QStringLiteral("Expired");
  }
  // Reached only by a value outside the enum. The switch has no default, so that compilers can
  // warn about an unhandled status.
  return {};
}

}  // namespace tzm
