// The answers of the attachment export views: what the person chose for one attachment (the
// single export card) or for several (the bulk export sheet).
#pragma once

#include <cstdint>

namespace tzm {

enum class AttachmentExportAction : std::uint8_t { share, saveTo, cancel };
enum class AttachmentBulkExportAction : std::uint8_t { share, saveTo, cancel };

struct AttachmentExportResult {
  AttachmentExportAction action = AttachmentExportAction::cancel;
  bool operator==(const AttachmentExportResult&) const = default;
};

}  // namespace tzm
