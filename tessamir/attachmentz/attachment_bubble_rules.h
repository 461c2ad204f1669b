// What the attachment bubble derives from its message: which view it shows, the image grid's
// measures, the progress it reports and whether the message's own text follows the attachments.
// Pure functions of the list, the transfer's progress record and the message text.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "tessamir_core/view_models/attachment_transfer_progress.h"

namespace tzm {

class MsgDataAttachments;

namespace bubblerules {

inline constexpr int kGridGap = 8;

enum class BubbleContent { loading, progress, emptyList, failed, grid, rows };

// 1 for one image, 3 for five or more, else 2.
int gridColumns(int imageCount);
// The square tile's edge in a grid of `columns` over `width` pixels, 8 pixels apart.
int tileEdge(int width, int columns);

bool hasOnlyImages(const MsgDataAttachments* list);
bool hasActiveTransfers(const MsgDataAttachments* list);
// An attachment failed and none is still pending or transferring.
bool hasFailedTransfer(const MsgDataAttachments* list);
// A progress record saying complete wins over the attachments' own statuses.
bool isProcessing(const MsgDataAttachments* list,
                  const std::optional<AttachmentTransferProgress>& progress);
// 0 to 1: the record's bytes, else the share of complete attachments.
double overallProgress(const MsgDataAttachments* list,
                       const std::optional<AttachmentTransferProgress>& progress);
// The record's phase text, or the count line ("1 file", "2 files").
QString progressCaption(const MsgDataAttachments* list,
                        const std::optional<AttachmentTransferProgress>& progress);
// Whether the message text is shown below the attachments: not when it merely repeats the
// first attachment's name or is a picker's generated name.
bool hasMessageText(const QString& content, const MsgDataAttachments* list);

// The view of a bubble: loading, else (no error and a list) progress, empty, grid or rows, else
// the failure ("Failed to load attachments" or "No attachments" in the error colour).
BubbleContent contentFor(bool loading, bool hasError, const MsgDataAttachments* list,
                         const std::optional<AttachmentTransferProgress>& progress);

}  // namespace bubblerules
}  // namespace tzm
