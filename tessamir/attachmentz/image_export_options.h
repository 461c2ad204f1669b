// How images are treated when they are sent or exported, as the sheets hosting the options card
// share it: the labels, the starting values, storing a choice as the user's default, and the
// card's change handlers for a host.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "tessamir_core/data/media_settings_data.h"

namespace tzm {

QString mediaImageExportModeLabel(MediaImageExportMode mode);
QString mediaImageResizeOptionLabel(MediaImageResizeOption option);
// "Strip metadata" and the resize label when not original, joined by " · "; else "No changes".
QString stripResizeSummary(bool stripMetadata, MediaImageResizeOption option);

struct MediaExportSettings {
  MediaImageExportMode imageExportMode = MediaImageExportMode::compatibleJpgOnly;
  MediaImageResizeOption imageResizeOption = MediaImageResizeOption::original;
  bool stripMetadata = true;
};

// From `channelMedia`, else from the UI's copy of the user settings; an index out of range
// reads as compatibleJpgOnly or original.
MediaExportSettings loadMediaExportSettings(
    const std::shared_ptr<MediaSettingsData>& channelMedia = nullptr);

// Becomes the user's default at once in the UI's copy, then is stored by the worker. The reply
// is not examined and a failure is not reported: the UI's copy already holds the values.
QCoro::Task<> persistMediaExportSettings(MediaImageExportMode mode, MediaImageResizeOption option,
                                         bool stripMetadata);

struct MediaExportOptionCallbacks {
  std::function<void(MediaImageExportMode)> onImageExportModeChanged;
  std::function<void(MediaImageResizeOption)> onImageResizeOptionChanged;
  std::function<void(bool)> onStripMetadataChanged;
};

// Each handler applies its writer through the host's state change, then stores the host's whole
// current triple, read back through the readers.
MediaExportOptionCallbacks buildMediaExportOptionCallbacks(
    std::function<MediaImageExportMode()> readMode,
    std::function<MediaImageResizeOption()> readResize, std::function<bool()> readStrip,
    std::function<void(std::function<void()>)> setState,
    std::function<void(MediaImageExportMode)> writeMode,
    std::function<void(MediaImageResizeOption)> writeResize, std::function<void(bool)> writeStrip);

// The same over three fields of `owner`, which may go away before the card does: reads then give
// the defaults and writes do nothing.
MediaExportOptionCallbacks buildMediaExportOptionCallbacks(
    QPointer<QObject> owner, MediaImageExportMode* mode, MediaImageResizeOption* resize,
    bool* strip, std::function<void(std::function<void()>)> setState);

}  // namespace tzm
