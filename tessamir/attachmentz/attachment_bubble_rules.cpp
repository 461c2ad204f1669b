/*
 * Turns an attachment list and an optional transfer record into the bubble's display decisions.
 * `contentFor` picks the view through `isProcessing`, which rests on the scans of the items'
 * statuses. When a record is present it takes precedence over those statuses for completion and
 * for the progress fraction. Functions that take a list accept null.
 */
#include "tessamir/attachmentz/attachment_bubble_rules.h"

#include <algorithm>

#include "tessamir_core/data/attachment_records.h"

namespace tzm::bubblerules {

namespace {

bool hasStatus(const MsgDataAttachments* list, AttachmentStatus status) {
  if (!list) return false;
  return std::any_of(list->items.cbegin(), list->items.cend(), [status](const auto& item) {
    return attachmentStatusFromIndex(item->status) == status;
  });
}

}  // namespace

int gridColumns(int imageCount) {
  if (imageCount == 1) return 1;
  return imageCount >= 5 ? 3 : 2;
}

int tileEdge(int width, int columns) {
  columns = std::max(1, columns);
  // The gaps are taken off before dividing, and the remainder is dropped: 320 pixels in 3 columns
  // give (320 - 16) / 3 = 101. A width smaller than the gaps gives 0 instead of a negative edge.
  return std::max(0, (width - (columns - 1) * kGridGap) / columns);
}

bool hasOnlyImages(const MsgDataAttachments* list) {
  // `all_of` is true for an empty range, so an empty list has to be ruled out first.
  if (!list || list->items.isEmpty()) return false;
  return std::all_of(list->items.cbegin(), list->items.cend(),
                     [](const auto& item) { return item->isImage(); });
}

bool hasActiveTransfers(const MsgDataAttachments* list) {
  return hasStatus(list, AttachmentStatus::pending) ||
         hasStatus(list, AttachmentStatus::transferring);
}

bool hasFailedTransfer(const MsgDataAttachments* list) {
  return list && list->hasErrors() && !hasActiveTransfers(list);
}

bool isProcessing(const MsgDataAttachments* list,
                  const std::optional<AttachmentTransferProgress>& progress) {
  if (!list) return false;
  if (progress && progress->status == AttachmentTransferProgress::complete) return false;
  // A failed transfer counts too, which keeps the progress view up instead of the grid or rows.
  return hasActiveTransfers(list) || hasFailedTransfer(list);
}

double overallProgress(const MsgDataAttachments* list,
                       const std::optional<AttachmentTransferProgress>& progress) {
  if (!list || list->items.isEmpty()) return 0;
  if (progress) {
    // Avoids dividing by zero; a record without a total reports 0 and does not fall back to
    // counting items.
    if (progress->totalBytes < 1) return 0;
    return std::clamp(double(progress->bytesDone) / double(progress->totalBytes), 0.0, 1.0);
  }
  const auto done = std::count_if(list->items.cbegin(), list->items.cend(), [](const auto& item) {
    return attachmentStatusFromIndex(item->status) == AttachmentStatus::complete;
  });
  // One complete item out of four gives 0.25, whatever their sizes.
  return double(done) / double(list->items.size());
}

QString progressCaption(const MsgDataAttachments* list,
                        const std::optional<AttachmentTransferProgress>& progress) {
  if (progress && !progress->message.isEmpty()) return progress->message;
  const qsizetype count = list ? list->items.size() : 0;
  return QString::number(count) + QStringLiteral(" file") +
         (count > 1 ? QStringLiteral("s") : QString());
}

bool hasMessageText(const QString& content, const MsgDataAttachments* list) {
  if (content.isEmpty()) return false;
  // With no attachments, any non-empty text is shown, even one that has the picker's prefix.
  if (!list || list->items.isEmpty()) return true;
  if (content == list->items.first()->originalName) return false;
  return !content.startsWith(QLatin1String("image_picker_"));
}

BubbleContent contentFor(bool loading, bool hasError, const MsgDataAttachments* list,
                         const std::optional<AttachmentTransferProgress>& progress) {
  if (loading) return BubbleContent::loading;
  if (hasError || !list) return BubbleContent::failed;
  // Tested before the grid and rows, so a list of images with one still pending shows progress.
  if (isProcessing(list, progress)) return BubbleContent::progress;
  if (list->items.isEmpty()) return BubbleContent::emptyList;
  return hasOnlyImages(list) ? BubbleContent::grid : BubbleContent::rows;
}

}  // namespace tzm::bubblerules
