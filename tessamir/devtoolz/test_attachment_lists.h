// The made-up attachment lists the progress test page feeds to the transfer progress sheet: real
// sizes (three images, 30 MB), mixed types (four files) and the picker's zero-size placeholders.
// Every call builds a fresh list with every item pending.
#pragma once

#include <memory>

#include "tessamir_core/data/attachment_records.h"

namespace tzm {

// What a flow counts when a list holds no sizes: the real-size list's total.
inline constexpr qint64 kFallbackTotalBytes = 31'457'280;

std::shared_ptr<MsgDataAttachments> realSizeTestAttachments();
std::shared_ptr<MsgDataAttachments> mixedTestAttachments();
std::shared_ptr<MsgDataAttachments> zeroSizeTestAttachments();

}  // namespace tzm
