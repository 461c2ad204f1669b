// The preparation side of the worker's attachment actions (AppActionsBG holds one): the
// prepared-package lifecycle behind PrepareAttachmentsCmd, RemovePreparedAttachmentCmd and
// DisposePreparedPackageCmd, and the pieces the send and the loading share with it: the input
// pipeline (what goes out for one picked file under the media settings), the safe readers of
// the media-setting indexes and the one crypto context of a channel's attachment files.
//
// Preparation does for each new picked file what the send does again (names, inputs,
// processing, thumbnail), writes the encrypted thumbnail into the channel's attachment folder
// at once and keeps the items in memory under the package id, so the picker can show previews.
// Packages are never stored: nothing of one survives the worker.
//
// Runs on the worker's loop. Commands are not serialised: two commands for one package
// interleave at their waits; a path is checked against the package when its turn comes and
// its items are stored when its work ends.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/ccc/attachment_crypto_context.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/iso_records/iso_attachment_records.h"
#include "tessamir_core/proc/attachments/native_image_converter.h"
#include "tessamir_core/proc/attachments/prepared_attachment_models.h"
#include "tessamir_core/proc/port/proc_bg_pushes.h"
#include "tessamir_core/stores/attachment_file_manager.h"

namespace tzm {

// The four values PrepareAttachmentsResult carries.
struct PrepareAttachmentsAnswer {
  bool success = false;
  QString packageId;
  QList<QVariantMap> items;  // PreparedAttachmentItem maps
  std::optional<QString> message;
};

class AttachmentPreparation {
 public:
  struct Options {
    // The channel's run-time state; null for a dbid without one.
    std::function<std::shared_ptr<ChannelState>(qint64 channelDbid)> channelState;
    // The store's file manager; null while the store has none (an error to the caller).
    std::function<AttachmentFileManager*()> fileManager;
    ProcBgPushes pushes;
    QThreadPool* pool = nullptr;  // thumbnails; null: the process-wide cipher pool
  };

  inline static const QString kChannelNotFound = QStringLiteral("Channel not found");
  inline static const QString kMismatch = QStringLiteral("Prepared package/channel mismatch");
  inline static const QString kHeicNotConverted = QStringLiteral(
      "HEIC/HEIF conversion is not supported on this platform. Files will be sent in original "
      "HEIC format without metadata stripping or thumbnails.");
  inline static const QString kSomeFailed = QStringLiteral("Some files could not be prepared");
  inline static const QString kNonePrepared = QStringLiteral("No files could be prepared");
  // Followed by the names, ", "-separated.
  inline static const QString kMetadataKept =
      QStringLiteral("Metadata could not be removed from: ");

  explicit AttachmentPreparation(Options options);

  // Never throws: every failure is in the answer.
  QCoro::Task<PrepareAttachmentsAnswer> prepareAttachmentsForPackage(PrepareAttachmentsCmd cmd);
  // None on success, else the error's text.
  QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                               QString packageId,
                                                               QString sourcePath);
  QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid, QString packageId);

  // What goes out for one picked file (see the table in the .cpp).
  QCoro::Task<QList<PreparedAttachmentInput>> _prepareAttachmentInputs(
      QString sourcePath, MediaImageExportMode mode, MediaImageResizeOption resize,
      QString exportName, QByteArray bytes, bool stripMetadata);

  // compatibleJpgOnly outside 0..2; original outside 0..4.
  static MediaImageExportMode _safeImageExportMode(qint64 index);
  static MediaImageResizeOption _safeImageResizeOption(qint64 index);
  // png when the last dot part (or the whole dot-less name), lower-cased, is "png"; else jpeg.
  static NativeOutputFormat _outputFormatForImage(const QString& name);
  // IMG_1.heic -> IMG_1.jpg; with the suffix "compat" IMG_1_compat.jpg. A leading only dot is
  // part of the base.
  static QString _replaceExtWithJpg(const QString& name, const QString& suffix = {});
  // Asks the worker's converter; none in this system.
  QCoro::Task<std::optional<QByteArray>> _tryConvertImage(QByteArray bytes,
                                                          NativeOutputFormat format,
                                                          MediaImageResizeOption resize,
                                                          bool stripMetadata);
  // The channel's profile's cipher sequence and its static key material (direction "in",
  // sequence 0): the one context of every attachment file and thumbnail of the channel, on
  // either device.
  static QCoro::Task<AttachmentCryptoContext> _buildAttachmentCryptoContext(
      std::shared_ptr<ChannelState> channelState);

  // Deletes the package's thumbnails whose ids are not in `keep`.
  QCoro::Task<> _deletePreparedPackageArtifacts(qint64 channelDbid,
                                                std::shared_ptr<PreparedAttachmentPackage> package,
                                                QSet<QString> keep);
  // After a send of the package: its thumbnails that the send did not reuse go. Errors reach
  // the caller.
  QCoro::Task<> _cleanupPreparedPackageAfterSend(qint64 channelDbid, QString packageId,
                                                 QSet<QString> keep);

  // Package id -> package. Shared pointers: a preparation still running keeps its package
  // while another command takes it out of the map.
  QMap<QString, std::shared_ptr<PreparedAttachmentPackage>> _preparedPackages;

 private:
  struct PathOutcome {
    bool prepared = false;  // the path's work ended without error (items or not)
    bool heicUnconverted = false;
    QStringList metadataKept;
  };

  QCoro::Task<PrepareAttachmentsAnswer> _prepare(PrepareAttachmentsCmd cmd);
  QCoro::Task<PathOutcome> _preparePath(PrepareAttachmentsCmd cmd, qsizetype j,
                                        std::shared_ptr<ChannelState> channel,
                                        std::shared_ptr<PreparedAttachmentPackage> package,
                                        AttachmentFileManager* files);
  AttachmentFileManager& _fileManager() const;

  Options _options;
};

}  // namespace tzm
