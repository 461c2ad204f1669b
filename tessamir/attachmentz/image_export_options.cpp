/*
 * Turns the image export options into label text, loads their starting values and stores a changed
 * choice. A load takes the chat space's record, else the user's, else the standard one, and checks
 * the stored integers before they become enum values. A change runs the other way: a handler
 * writes the host's field, reads all three fields back and passes them to
 * persistMediaExportSettings, which replaces the user's record in AppState before it calls the
 * worker. The write has to come before the read, or the old choice would be stored.
 */
#include "tessamir/attachmentz/image_export_options.h"

#include "tessamir/bloc/app_state.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QString mediaImageExportModeLabel(MediaImageExportMode mode) {
  switch (mode) {
    case MediaImageExportMode::compatibleJpgOnly:
      return QStringLiteral("Compatible: JPG only");
    case MediaImageExportMode::hybridOriginalPlusJpg:
      return QStringLiteral("Hybrid: Original + JPG");
    case MediaImageExportMode::originalOnly:
      return QStringLiteral("Original only");
  }
  // Reached when the value equals no enumerator, as an unchecked cast from an integer can produce;
  // the label is then a null QString.
  return {};
}

QString mediaImageResizeOptionLabel(MediaImageResizeOption option) {
  switch (option) {
    case MediaImageResizeOption::original:
      return QStringLiteral("Original size");
    case MediaImageResizeOption::fit2048:
      return QStringLiteral("Large (max 2048px)");
    case MediaImageResizeOption::fit1280:
      return QStringLiteral("Medium (max 1280px)");
    case MediaImageResizeOption::fit1024:
      return QStringLiteral("Small (max 1024px)");
    case MediaImageResizeOption::fit720:
      return QStringLiteral("Tiny (max 720px)");
  }
  return {};
}

QString stripResizeSummary(bool stripMetadata, MediaImageResizeOption option) {
  QStringList parts;
  if (stripMetadata) parts.append(QStringLiteral("Strip metadata"));
  // The original size adds no part, so strip off with original leaves the list empty and gives "No
  // changes", while strip on with fit1280 gives two parts: "Strip metadata · Medium (max 1280px)".
  if (option != MediaImageResizeOption::original) parts.append(mediaImageResizeOptionLabel(option));
  return parts.isEmpty() ? QStringLiteral("No changes") : parts.join(QStringLiteral(" \u00b7 "));
}

MediaExportSettings loadMediaExportSettings(
    const std::shared_ptr<MediaSettingsData>& channelMedia) {
  std::shared_ptr<MediaSettingsData> media = channelMedia;
  // The user's record is consulted only when no chat space record was passed, so the two are never
  // mixed field by field. It may itself be null, which the next step covers with the standard
  // values.
  if (!media && AppState::exists()) {
    media = AppState::instance().settingsState.userSettings.mediaSettings;
  }
  const MediaSettingsData stored = media ? *media : MediaSettingsData::standard();
  MediaExportSettings settings;
  // The range is checked before the cast because a stored 7 or -1 names no mode. Such a value
  // leaves the member's initial compatibleJpgOnly in place, and the other two settings are still
  // taken from the record.
  if (stored.imageExportMode >= 0 && stored.imageExportMode <= 2) {
    settings.imageExportMode = static_cast<MediaImageExportMode>(stored.imageExportMode);
  }
  if (stored.imageResizeOption >= 0 && stored.imageResizeOption <= 4) {
    settings.imageResizeOption = static_cast<MediaImageResizeOption>(stored.imageResizeOption);
  }
  settings.stripMetadata = stored.stripMetadata;
  return settings;
}

QCoro::Task<> persistMediaExportSettings(MediaImageExportMode mode, MediaImageResizeOption option,
                                         bool stripMetadata) {
  if (!AppState::exists()) co_return;
  AppState& state = AppState::instance();
  // A new record, never the one held: a chat space may share the object it was given.
  auto media = std::make_shared<MediaSettingsData>(static_cast<qint64>(mode), stripMetadata,
                                                   static_cast<qint64>(option));
  // Done before the first suspension, so a load that starts while the worker is still storing
  // already finds the new values.
  state.settingsState.userSettings.mediaSettings = media;
  // A local copy of the pointer keeps the bridge alive while the coroutine is suspended in the
  // call below.
  std::shared_ptr<WorkerBridge> proc = state.proc;
  if (!proc) co_return;
  try {
    co_await proc->storeUserSettings({{QStringLiteral("mediaSettings"), media->toMap()}});
  } catch (const std::exception& e) {
    Zlog::log()->debug(QStringLiteral("[ATTACH-PICKER] storing the media settings failed: ") +
                       errorText(e));
  }
}

MediaExportOptionCallbacks buildMediaExportOptionCallbacks(
    std::function<MediaImageExportMode()> readMode,
    std::function<MediaImageResizeOption()> readResize, std::function<bool()> readStrip,
    std::function<void(std::function<void()>)> setState,
    std::function<void(MediaImageExportMode)> writeMode,
    std::function<void(MediaImageResizeOption)> writeResize, std::function<void(bool)> writeStrip) {
  // Captures the readers, not their values: each call fetches the triple as it is at that moment.
  // The returned task is dropped, which does not stop it, since a QCoro task starts at once and
  // runs on without its handle.
  auto persistCurrent = [readMode, readResize, readStrip] {
    persistMediaExportSettings(readMode(), readResize(), readStrip());
  };
  MediaExportOptionCallbacks callbacks;
  callbacks.onImageExportModeChanged = [setState, writeMode,
                                        persistCurrent](MediaImageExportMode v) {
    // The inner lambda refers to v and to the captured writer by reference, so setState has to run
    // it before returning. persistCurrent depends on the same order to see the new value.
    setState([&] { writeMode(v); });
    persistCurrent();
  };
  callbacks.onImageResizeOptionChanged = [setState, writeResize,
                                          persistCurrent](MediaImageResizeOption v) {
    setState([&] { writeResize(v); });
    persistCurrent();
  };
  callbacks.onStripMetadataChanged = [setState, writeStrip, persistCurrent](bool v) {
    setState([&] { writeStrip(v); });
    persistCurrent();
  };
  return callbacks;
}

MediaExportOptionCallbacks buildMediaExportOptionCallbacks(
    QPointer<QObject> owner, MediaImageExportMode* mode, MediaImageResizeOption* resize,
    bool* strip, std::function<void(std::function<void()>)> setState) {
  // Every access tests owner first, because the raw pointers lead into it and dangle once it is
  // destroyed. The values returned without an owner equal the initial values in
  // MediaExportSettings.
  return buildMediaExportOptionCallbacks(
      [owner, mode] { return owner ? *mode : MediaImageExportMode::compatibleJpgOnly; },
      [owner, resize] { return owner ? *resize : MediaImageResizeOption::original; },
      [owner, strip] { return owner ? *strip : true; }, std::move(setState),
      [owner, mode](MediaImageExportMode v) {
        if (owner) *mode = v;
      },
      [owner, resize](MediaImageResizeOption v) {
        if (owner) *resize = v;
      },
      [owner, strip](bool v) {
        if (owner) *strip = v;
      });
}

}  // namespace tzm
