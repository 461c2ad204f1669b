// The image options a person chose for one send: passed unchanged from the attachment picker to
// AppActionsUI::sendAttachmentsOut, which hands the worker the two options' indexes and the flag.
#pragma once

#include "tessamir_core/data/media_settings_data.h"

namespace tzm {

struct AttachmentExportOptions {
  MediaImageExportMode exportMode = MediaImageExportMode::compatibleJpgOnly;
  bool stripMetadata = true;
  MediaImageResizeOption resizeOption = MediaImageResizeOption::original;
};

}  // namespace tzm
