// The made-up transfers of the progress test page, tick by tick (one tick every 100 ms, the first
// is 1): what the progress entry and the page's status line become, as the worker's pushes would
// make them.
//
//   upload    1-30 encrypting (plain bytes), 31-80 sending, 81-85 notifying, 86-90 complete, 91 end
//   download  1-60 receiving, 61-70 complete, 71 end
//   failure   1-40 sending up to 60 %, 41 failed (every item fails too), 42 end
#pragma once

#include <QString>
#include <optional>

#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/view_models/attachment_transfer_progress.h"

namespace tzm {

enum class TestProgressFlow { upload, download, failure };

struct TestProgressTick {
  // The entry from this tick on; none leaves it as it is.
  std::optional<AttachmentTransferProgress> entry;
  // Whether the entry carries the download direction (set only by downloads).
  std::optional<bool> isDownload;
  // The page's status line from this tick on; none leaves it as it is.
  std::optional<QString> status;
  // Every item's stored status becomes `error`.
  bool failItems = false;
  // The flow is over: the timer stops and the page is idle again.
  bool finished = false;
};

// Tick `t` (from 1) of `flow` over `list`.
TestProgressTick testProgressTick(TestProgressFlow flow, const MsgDataAttachments& list, int t);

}  // namespace tzm
