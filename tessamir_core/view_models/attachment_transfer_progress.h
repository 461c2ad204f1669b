// One attachment transfer's progress as the channel view model keeps it; replaced as a whole on
// every update and never sent between the contexts.
#pragma once

#include <QString>

namespace tzm {

struct AttachmentTransferProgress {
  enum Status { preparing = 0, inProgress = 1, complete = 2, failed = 3 };

  qint64 bytesDone = 0;
  qint64 totalBytes = 0;
  int status = preparing;
  QString message;  // shown with it: "Sending...", "Transfer complete"
  bool isDownload = false;
};

}  // namespace tzm
