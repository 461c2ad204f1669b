/*
 * Turns picked files into prepared attachments and keeps them by package id until they are
 * removed, disposed of or cleaned up after a send. _prepare finds or creates the package and runs
 * _preparePath for each new path, which resolves names, converts pictures, writes thumbnails and
 * stores the items under the source path. The methods share _preparedPackages. Other calls may
 * change that map during a co_await, so the coroutines hold their package by shared_ptr. The
 * clean-up methods take entries out of the shared state before they delete the thumbnails.
 */
#include "tessamir_core/proc/attachments/attachment_preparation.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <stdexcept>
#include <utility>

#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/attachment_naming_utils.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Whether a picture sent as `bytes` under a strip request still carries metadata: a picture that
// never had any is not a privacy concern, whatever could have been done to it.
bool keepsMetadata(bool stripMetadata, const QByteArray& bytes) {
  return stripMetadata && imageCarriesMetadata(bytes);
}

// Throws when the file cannot be opened; _preparePath catches it, so only that one path fails.
QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  return file.readAll();
}

}  // namespace

AttachmentPreparation::AttachmentPreparation(Options options) : _options(std::move(options)) {}

// Asks the options for the manager at each call instead of storing it, and throws when there is
// none, so callers never handle a null pointer.
AttachmentFileManager& AttachmentPreparation::_fileManager() const {
  AttachmentFileManager* files = _options.fileManager ? _options.fileManager() : nullptr;
  if (!files) throw std::runtime_error("The store has no attachment file manager");
  return *files;
}

// ---- small pieces ----

MediaImageExportMode AttachmentPreparation::_safeImageExportMode(qint64 index) {
  // The index comes from the command as a plain number. An unlisted value would match no case of
  // the HEIC switch and would also index the names table used for logging, so -1 or 3 becomes
  // compatibleJpgOnly.
  if (index < 0 || index > 2) return MediaImageExportMode::compatibleJpgOnly;
  return static_cast<MediaImageExportMode>(index);
}

MediaImageResizeOption AttachmentPreparation::_safeImageResizeOption(qint64 index) {
  // Outside 0 to 4 the picture keeps its size.
  if (index < 0 || index > 4) return MediaImageResizeOption::original;
  return static_cast<MediaImageResizeOption>(index);
}

NativeOutputFormat AttachmentPreparation::_outputFormatForImage(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // Without a dot the whole name is taken as the extension. "a.PNG" gives png; "a.webp" and "a"
  // give jpeg.
  const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
  return ext == QLatin1String("png") ? NativeOutputFormat::png : NativeOutputFormat::jpeg;
}

QString AttachmentPreparation::_replaceExtWithJpg(const QString& name, const QString& suffix) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot in first place is part of the name, not the start of an extension: ".heic" becomes
  // ".heic.jpg". With the suffix "compat", "IMG_1.heic" becomes "IMG_1_compat.jpg".
  QString base = dot > 0 ? name.left(dot) : name;
  if (!suffix.isEmpty()) base += u'_' + suffix;
  return base + QStringLiteral(".jpg");
}

// An empty result means that no converted picture exists. It is not an error: the callers then
// send the bytes they already have.
QCoro::Task<std::optional<QByteArray>> AttachmentPreparation::_tryConvertImage(
    QByteArray bytes, NativeOutputFormat format, MediaImageResizeOption resize,
    bool stripMetadata) {
  const NativeImageConverter& converter = ProcBgAttachments::nativeConverter();
  if (!converter.supportsNativeConversion()) co_return std::nullopt;
  co_return co_await converter.convert(std::move(bytes), format, resize, stripMetadata);
}

QCoro::Task<AttachmentCryptoContext> AttachmentPreparation::_buildAttachmentCryptoContext(
    std::shared_ptr<ChannelState> channelState) {
  // Thrown rather than returned, so that nothing is written without cipher parameters.
  if (!channelState || !channelState->channelData)
    throw std::invalid_argument("No channel to build the attachment crypto context for");
  const ChannelData& channel = *channelState->channelData;
  std::optional<CCCData> ccc;
  // Copied before the await, so the profile and the key material are built from the same settings.
  // A channel without ccc goes on with an empty optional.
  if (channel.ccc) ccc = *channel.ccc;
  const ChannelCccProfile profile = ChannelCccProfile::fromCccData(ccc);
  CccPhase1KeyMaterial material =
      co_await CccKeySchedule::buildMessageParams(profile.params, ccc, channel.uuid, false);
  // The sequence and the parameters belong together: both derive from the one profile, and
  // writeThumbnail is given both.
  co_return AttachmentCryptoContext{profile.cipherSequence, std::move(material.params)};
}

// ---- the input pipeline ----
//
// What goes out for one picked file, with the worker's converter (HEIC/HEIF is not decoded):
//   HEIC/HEIF, originalOnly or hybrid         the file unchanged
//   HEIC/HEIF, compatibleJpgOnly              the file unchanged, heicSentAsIs
//   a picture but png/gif/svg/ico, strip on   JPEG data loses its APP1 and APP13 segments in
//                                             place (orientation kept)
//   any other picture, strip or resize asked  re-encoded when it is larger than the bound or
//                                             has metadata to lose (PNG as PNG, others as JPEG
//                                             named .jpg); else unchanged
//   a picture that does not decode            unchanged ("conversion unavailable")
//   gif, svg, ico, no picture, nothing asked  unchanged
// Every picture that goes out with metadata under a strip request is marked metadataKept.
QCoro::Task<QList<PreparedAttachmentInput>> AttachmentPreparation::_prepareAttachmentInputs(
    QString sourcePath, MediaImageExportMode mode, MediaImageResizeOption resize,
    QString exportName, QByteArray bytes, bool stripMetadata) {
  const auto log = Zlog::log();
  // Any one sign is enough: a HEIC file renamed to .jpg is still recognised by its bytes and does
  // not reach the JPEG path below.
  const bool heic =
      isHeicHeifPath(exportName) || isHeicHeifPath(sourcePath) || isHeicHeifBytes(bytes);
  const bool image = isImageFileName(exportName) || isImageFileName(sourcePath);
  const bool resizing = resize != MediaImageResizeOption::original;

  // A converted picture is checked, never refused.
  auto checked = [&](const QByteArray& converted, const QString& warning) {
    if (stripMetadata && !verifyExifStripped(converted)) log->warning(warning);
    return converted;
  };

  if (heic) {
    const QString heicWarning =
        QStringLiteral("[AABG] ⚠ EXIF marker detected after HEIC→JPEG strip! file=") + exportName;
    // Tried once, ahead of the switch, since each mode may use the result. The bytes are passed as
    // a copy because the unchanged answer still needs them.
    const std::optional<QByteArray> converted =
        co_await _tryConvertImage(bytes, NativeOutputFormat::jpeg, resize, stripMetadata);
    // The last two fields are heicSentAsIs and metadataKept. The bytes are not searched here:
    // under a strip request, an untouched HEIC counts as still carrying its metadata.
    const PreparedAttachmentInput unchanged{bytes, exportName, false, stripMetadata};
    switch (mode) {
      case MediaImageExportMode::originalOnly: {
        // The original goes out when nothing was asked of it or when no conversion was possible.
        // heicSentAsIs stays false, because this mode did not ask for a JPEG.
        if ((!stripMetadata && !resizing) || !converted) co_return {unchanged};
        const QByteArray out = checked(*converted, heicWarning);
        log->info(QStringLiteral("[AABG] originalOnly + strip/resize for HEIC/HEIF; sending "
                                 "converted JPEG (%1→%2 bytes)")
                      .arg(bytes.size())
                      .arg(out.size()));
        co_return {{out, _replaceExtWithJpg(exportName), false, keepsMetadata(stripMetadata, out)}};
      }
      case MediaImageExportMode::hybridOriginalPlusJpg: {
        // The original comes first, and the JPEG joins it only if there is one. Its "compat"
        // suffix marks it as the second copy. Under a strip request the original stays marked as
        // keeping metadata, even when the JPEG has none.
        QList<PreparedAttachmentInput> inputs{unchanged};
        if (converted) {
          inputs.append({*converted, _replaceExtWithJpg(exportName, QStringLiteral("compat")),
                         false, keepsMetadata(stripMetadata, *converted)});
        }
        co_return inputs;
      }
      case MediaImageExportMode::compatibleJpgOnly:
        // The one case that sets heicSentAsIs: a JPEG was required and could not be made. _prepare
        // turns the mark into a message for the person.
        if (!converted) {
          log->warning(QStringLiteral("[AABG] compatibleJpgOnly requested but conversion "
                                      "unavailable (platform lacks native support); sending "
                                      "HEIC as-is: ") +
                       exportName);
          co_return {{bytes, exportName, true, stripMetadata}};
        }
        const QByteArray out = checked(*converted, heicWarning);
        co_return {{out, _replaceExtWithJpg(exportName), false, keepsMetadata(stripMetadata, out)}};
    }
  }

  if (image && !isPassthroughImageFormat(exportName) && (stripMetadata || resizing)) {
    const NativeOutputFormat format = _outputFormatForImage(exportName);
    // Holds the best bytes so far: first the original, then the stripped version. It is both the
    // converter's input and what goes out if conversion fails.
    QByteArray base = bytes;
    // Metadata goes whatever the resize option: the resize needs a converter, the strip not.
    if (stripMetadata && format == NativeOutputFormat::jpeg) {
      // The format is jpeg for every extension but png, so a .webp name gets here too. Removing
      // segments shortens the data, so an equal size is read as nothing removed.
      const QByteArray stripped = stripJpegExifInPlace(bytes);
      if (stripped.size() != bytes.size()) {
        log->info(QStringLiteral("[AABG] EXIF/IPTC stripped in-place (orientation preserved): "
                                 "%1 (%2→%3 bytes)")
                      .arg(exportName)
                      .arg(bytes.size())
                      .arg(stripped.size()));
        base = stripped;
        // With the metadata gone and no resize asked, the picture needs no re-encoding and keeps
        // its quality. With a resize, the converter goes on from the stripped bytes.
        if (!resizing) co_return {{stripped, exportName, false, false}};
      } else {
        log->debug(QStringLiteral("[AABG] In-place strip found no metadata; falling through to "
                                  "native: ") +
                   exportName);
      }
    }
    const std::optional<QByteArray> converted =
        co_await _tryConvertImage(base, format, resize, stripMetadata);
    // A strip done above still counts here: base is sent, not the original bytes, and
    // keepsMetadata looks at what really goes out.
    if (!converted) {
      log->warning(QStringLiteral("[AABG] Native conversion unavailable; sending as-is: ") +
                   exportName);
      co_return {{base, exportName, false, keepsMetadata(stripMetadata, base)}};
    }
    // Fitting already, with no metadata to lose: kept in its own format and name.
    if (*converted == base) {
      co_return {{base, exportName, false, keepsMetadata(stripMetadata, base)}};
    }
    const QByteArray out =
        checked(*converted, QStringLiteral("[AABG] ⚠ EXIF marker detected after strip "
                                           "re-encode! file=%1, format=%2")
                                .arg(exportName, nativeOutputFormatText(format)));
    // The name must match the new format. "a.webp" turned into JPEG becomes "a.jpg", while
    // "a.JPEG" keeps its name, and a PNG result already came from a .png name.
    QString name = exportName;
    const QString lower = exportName.toLower();
    if (format == NativeOutputFormat::jpeg && !lower.endsWith(QLatin1String(".jpg")) &&
        !lower.endsWith(QLatin1String(".jpeg")))
      name = _replaceExtWithJpg(exportName);
    log->info(QStringLiteral("[AABG] Image converted: format=%1, resize=%2, strip=%3, file=%4 "
                             "(%5→%6 bytes)")
                  .arg(nativeOutputFormatText(format),
                       QString::fromLatin1(EnumTraits<MediaImageResizeOption>::names[int(resize)]),
                       flag(stripMetadata), name)
                  .arg(bytes.size())
                  .arg(out.size()));
    co_return {{out, name, false, keepsMetadata(stripMetadata, out)}};
  }

  co_return {{bytes, exportName, false, false}};
}

// ---- preparation ----

QCoro::Task<PrepareAttachmentsAnswer> AttachmentPreparation::prepareAttachmentsForPackage(
    PrepareAttachmentsCmd cmd) {
  // Copied before cmd is moved away, because the error answer needs it.
  const QString packageId = cmd.packageId;
  try {
    co_return co_await _prepare(std::move(cmd));
  } catch (...) {
    // Whatever _prepare throws becomes an unsuccessful answer with the error text, so the caller
    // has one kind of result to handle.
    const QString error = errorText(std::current_exception());
    Zlog::log()->error(QStringLiteral("[AABG] prepareAttachmentsForPackage() error:\n") + error +
                       QStringLiteral("\n"));
    co_return PrepareAttachmentsAnswer{false, packageId, {}, error};
  }
}

QCoro::Task<PrepareAttachmentsAnswer> AttachmentPreparation::_prepare(PrepareAttachmentsCmd cmd) {
  const std::shared_ptr<ChannelState> channel =
      _options.channelState ? _options.channelState(cmd.channel) : nullptr;
  if (!channel || !channel->channelData)
    co_return PrepareAttachmentsAnswer{false, cmd.packageId, {}, kChannelNotFound};
  // Fetched before the package is created: if there is no manager, the throw leaves no new package
  // behind.
  AttachmentFileManager* files = &_fileManager();

  // A known id is extended, not replaced, so files can be added to a package over several
  // commands.
  std::shared_ptr<PreparedAttachmentPackage> package = _preparedPackages.value(cmd.packageId);
  if (!package) {
    package = std::make_shared<PreparedAttachmentPackage>();
    package->channelDbid = cmd.channel;
    package->channelUuid = channel->channelData->uuid;
    // Registered before the first file is prepared, so a removal or disposal that arrives during
    // an await can find it.
    _preparedPackages.insert(cmd.packageId, package);
  }
  // An id stays bound to the channel it was created for. The uuid is compared too, in case the
  // same dbid now stands for another channel.
  if (package->channelDbid != cmd.channel || package->channelUuid != channel->channelData->uuid)
    co_return PrepareAttachmentsAnswer{false, cmd.packageId, {}, kMismatch};

  int failures = 0;
  bool heicUnconverted = false;
  QStringList metadataKept;
  for (qsizetype j = 0; j < cmd.files.size(); ++j) {
    // A failed path is not stored, so it is tried again the next time. A skipped path adds nothing
    // to the failure count or the notices below, which speak only of files handled in this call.
    if (package->itemsBySource.contains(cmd.files[j])) continue;  // prepared before
    const PathOutcome outcome = co_await _preparePath(cmd, j, channel, package, files);
    if (!outcome.prepared) ++failures;
    heicUnconverted = heicUnconverted || outcome.heicUnconverted;
    metadataKept += outcome.metadataKept;
  }

  PrepareAttachmentsAnswer answer;
  answer.packageId = cmd.packageId;
  // Follows the order of the command and includes items from earlier calls, so the answer covers
  // every requested path that has been prepared.
  for (const QString& path : cmd.files) {
    for (const PreparedAttachmentItem& item : package->itemsBySource.value(path))
      answer.items.append(toVariantMap(item.toMap()));
  }
  // Partial success is success: with three files and one failure, the answer holds the other two
  // and carries kSomeFailed. An empty command has no items and ends as kNonePrepared. The HEIC
  // notice is given only when nothing failed.
  answer.success = !answer.items.isEmpty();
  if (answer.success && failures == 0) {
    if (heicUnconverted) answer.message = kHeicNotConverted;
  } else {
    answer.message = answer.success ? kSomeFailed : kNonePrepared;
  }
  if (!metadataKept.isEmpty()) {
    const QString kept = kMetadataKept + metadataKept.join(QStringLiteral(", "));
    // Added on a line of its own, so it does not displace a failure or HEIC message.
    answer.message = answer.message ? *answer.message + u'\n' + kept : kept;
  }

  const qint64 total = cmd.files.size();
  // Closes the progress on success and on failure alike, but the early returns above send no push.
  _options.pushes.sendUIAttachmentProgressCmd(UIAttachmentProgressCmd(
      total, cmd.channel, cmd.packageId,
      answer.success ? QStringLiteral("Thumbnails ready") : QStringLiteral("Thumbnails failed"),
      answer.success ? 2 : 3, total, cmd.packageId));
  co_return answer;
}

// Prepares a single path and reports by outcome instead of throwing, so one bad file does not end
// the loop in _prepare. The parameters are taken by value because the coroutine uses them after it
// has been suspended.
QCoro::Task<AttachmentPreparation::PathOutcome> AttachmentPreparation::_preparePath(
    PrepareAttachmentsCmd cmd, qsizetype j, std::shared_ptr<ChannelState> channel,
    std::shared_ptr<PreparedAttachmentPackage> package, AttachmentFileManager* files) {
  const auto log = Zlog::log();
  const QString path = cmd.files[j];
  PathOutcome outcome;
  try {
    // A missing path or a directory counts as a failure, without a log entry or a progress push.
    if (!QFileInfo(path).isFile()) co_return outcome;
    // The names run parallel to the files but may be fewer. A missing or blank one falls back to
    // the end of the path: "/a/b.png" gives "b.png", and a path without a slash is used whole.
    const QString given = j < cmd.names.size() ? cmd.names[j] : QString();
    const QString name = given.trimmed().isEmpty() ? path.mid(path.lastIndexOf(u'/') + 1) : given;
    const QByteArray bytes = readWholeFile(path);
    const ResolvedAttachmentNames names = co_await resolveAttachmentNames(path, name, bytes);
    const MediaImageExportMode mode = _safeImageExportMode(cmd.mode);
    const MediaImageResizeOption resize = _safeImageResizeOption(cmd.resize);
    const QList<PreparedAttachmentInput> inputs = co_await _prepareAttachmentInputs(
        path, mode, resize, names.exportName, bytes, cmd.stripMetadata);

    const qint64 channelDbid = cmd.channel;
    const QString channelUuid = channel->channelData->uuid;
    QList<PreparedAttachmentItem> items;
    // Usually one input; a hybrid HEIC export can give two, and each becomes an item of its own
    // under the same source path.
    for (const PreparedAttachmentInput& input : inputs) {
      if (input.heicSentAsIs) {
        log->warning(QStringLiteral("[AABG] HEIC/HEIF conversion failed for ") + input.exportName +
                     QStringLiteral(" on this platform — sending as-is"));
        outcome.heicUnconverted = true;
      }
      if (input.metadataKept) {
        log->warning(QStringLiteral("[AABG] Metadata could not be removed: ") + input.exportName);
        // The person is told about the file they picked, not the name it is sent under.
        if (!outcome.metadataKept.contains(name)) outcome.metadataKept.append(name);
      }
      // Works on the bytes that will be sent, not on the picked file, so MIME type, size and
      // dimensions describe the converted picture.
      const AttachmentProcessResult r =
          co_await ProcBgAttachments(_options.pool).processBytes(input.bytes, input.exportName);
      // Both parts are needed: the bytes to write and the id to store them under. An item without
      // them is still prepared, with thumbCuid unset, and the deletion code skips it.
      const bool thumbnail = r.thumbBytes && r.thumbCuid;
      if (r.mimeType.startsWith(QStringLiteral("image/")) && !thumbnail) {
        log->fatal(
            QStringLiteral("[AABG] FATAL: THUMBNAIL NOT GENERATED during "
                           "prepareAttachmentsForPackage file=%1, mime=%2, bytes=%3, "
                           "channel=%4, package=%5, mode=%6, resize=%7, strip=%8")
                .arg(input.exportName, r.mimeType)
                .arg(r.sizeBytes)
                .arg(channelDbid)
                .arg(cmd.packageId,
                     QString::fromLatin1(EnumTraits<MediaImageExportMode>::names[int(mode)]),
                     QString::fromLatin1(EnumTraits<MediaImageResizeOption>::names[int(resize)]),
                     flag(cmd.stripMetadata)));
      }
      // Requested for each input, even one without a thumbnail, so a failure here fails the whole
      // path.
      const AttachmentCryptoContext context = co_await _buildAttachmentCryptoContext(channel);
      PreparedAttachmentItem item;
      if (thumbnail) {
        item.thumbSizeBytes =
            co_await files->writeThumbnail(channelDbid, channelUuid, *r.thumbCuid, *r.thumbBytes,
                                           context.cipherParams, context.cipherSequence);
        // Set only after the write has succeeded, so an item does not name a thumbnail that was
        // never written.
        item.thumbCuid = r.thumbCuid;
      }
      item.sourcePath = path;
      // The resolved name before conversion; outputName is the one it is sent under. They differ
      // for a converted HEIC, such as "IMG_1.heic" and "IMG_1.jpg".
      item.originalName = names.exportName;
      item.outputName = input.exportName;
      item.displayTitle = adjustDisplayTitleForHeicConversion(names.displayTitle, input.exportName);
      item.mimeType = r.mimeType;
      item.sizeBytes = r.sizeBytes;
      item.width = r.width;
      item.height = r.height;
      items.append(item);
    }
    // Stored only once every input has gone through, so a path is in the package with all its
    // items or not at all.
    if (!items.isEmpty()) package->itemsBySource.insert(path, items);

    const qint64 total = cmd.files.size();
    // Counts by position in the command. Skipped and failed files push nothing, so if the second
    // of three fails, the steps shown are 1/3 and 3/3.
    _options.pushes.sendUIAttachmentProgressCmd(UIAttachmentProgressCmd(
        j + 1, channelDbid, cmd.packageId,
        QStringLiteral("Preparing %1/%2...").arg(j + 1).arg(total), 1, total, cmd.packageId));
    outcome.prepared = true;
  } catch (...) {
    log->error(QStringLiteral("[AABG] prepareAttachmentsForPackage() failed for ") + path +
               QStringLiteral(":\n") + errorText(std::current_exception()) + QStringLiteral("\n"));
    // Drops notices gathered before the failure: a file that is not sent needs no word about its
    // metadata.
    outcome = PathOutcome{};
  }
  co_return outcome;
}

// ---- removal, disposal, clean-up ----

QCoro::Task<> AttachmentPreparation::_deletePreparedPackageArtifacts(
    qint64 channelDbid, std::shared_ptr<PreparedAttachmentPackage> package, QSet<QString> keep) {
  AttachmentFileManager& files = _fileManager();
  for (const QList<PreparedAttachmentItem>& items : package->itemsBySource) {
    for (const PreparedAttachmentItem& item : items) {
      // The keep set protects thumbnails that must outlast the package. Disposal passes an empty
      // set, so all of them go.
      if (item.thumbCuid && !keep.contains(*item.thumbCuid))
        co_await files.deleteThumbnail(channelDbid, *item.thumbCuid);
    }
  }
}

// An empty result means done, which includes an unknown package or path, so a repeated removal is
// harmless. Otherwise the text says what went wrong.
QCoro::Task<std::optional<QString>> AttachmentPreparation::removePreparedAttachment(
    qint64 channelDbid, QString packageId, QString sourcePath) {
  try {
    const std::shared_ptr<PreparedAttachmentPackage> package = _preparedPackages.value(packageId);
    if (!package) co_return std::nullopt;
    if (package->channelDbid != channelDbid) co_return kMismatch;
    // Taken out before the first await, so an overlapping removal of the same path finds nothing
    // and does not delete the thumbnails twice. The entry stays gone even if a deletion throws.
    const QList<PreparedAttachmentItem> items = package->itemsBySource.take(sourcePath);
    if (!items.isEmpty()) {
      for (const PreparedAttachmentItem& item : items) {
        if (item.thumbCuid) co_await _fileManager().deleteThumbnail(channelDbid, *item.thumbCuid);
      }
      // Only the package that is still under the id: a new one may have taken its place.
      if (package->itemsBySource.isEmpty() && _preparedPackages.value(packageId) == package)
        _preparedPackages.remove(packageId);
    }
    co_return std::nullopt;
  } catch (...) {
    const QString error = errorText(std::current_exception());
    Zlog::log()->error(QStringLiteral("[AABG] removePreparedAttachment() error:\n") + error +
                       QStringLiteral("\n"));
    co_return error;
  }
}

// Drops the whole package with its thumbnails. As with a single removal, an unknown id counts as
// done.
QCoro::Task<std::optional<QString>> AttachmentPreparation::disposePreparedPackage(
    qint64 channelDbid, QString packageId) {
  try {
    // Taken from the map first, so no other call can find the package by its id while its
    // thumbnails are being deleted.
    const std::shared_ptr<PreparedAttachmentPackage> package = _preparedPackages.take(packageId);
    if (!package) co_return std::nullopt;
    if (package->channelDbid != channelDbid) {
      // Put back for its rightful channel. There is no await between the take and this insert, so
      // no coroutine on the same thread sees the gap.
      _preparedPackages.insert(packageId, package);
      co_return kMismatch;
    }
    co_await _deletePreparedPackageArtifacts(channelDbid, package, {});
    co_return std::nullopt;
  } catch (...) {
    const QString error = errorText(std::current_exception());
    Zlog::log()->error(QStringLiteral("[AABG] disposePreparedPackage() error:\n") + error +
                       QStringLiteral("\n"));
    co_return error;
  }
}

// Like a disposal, but spares the thumbnails in keep and returns no error: a mismatch is only
// logged, and an exception from a deletion passes on to the caller.
QCoro::Task<> AttachmentPreparation::_cleanupPreparedPackageAfterSend(qint64 channelDbid,
                                                                      QString packageId,
                                                                      QSet<QString> keep) {
  const std::shared_ptr<PreparedAttachmentPackage> package = _preparedPackages.take(packageId);
  if (!package) co_return;
  if (package->channelDbid != channelDbid) {
    _preparedPackages.insert(packageId, package);
    Zlog::log()->warning(
        QStringLiteral("[AABG] _cleanupPreparedPackageAfterSend() package/channel mismatch"));
    co_return;
  }
  co_await _deletePreparedPackageArtifacts(channelDbid, package, std::move(keep));
}

}  // namespace tzm
