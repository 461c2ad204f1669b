/*
 * Builds the log text of the attachment records: the type name, then chosen fields in braces.
 * Transfer ids that are printed go through `secret`, and most other values through `of`. Content
 * is reduced to a measure: a caption to its length, loaded bytes to their count, metadata to
 * whether it is there. The order and choice of fields are written by hand here and don't follow
 * fields(), so a field added to a record appears in the log only once its toString is extended.
 */
#include "tessamir_core/iso_records/iso_attachment_records.h"

#include "tessamir_core/iso_records/iso_text.h"

namespace tzm {

using isotext::of;
using isotext::secret;

namespace {

// Shared by the results that carry nothing but success and error. Callers pass their own
// kTypeName, so the printed name follows that constant.
QString successError(const char* type, bool success, const std::optional<QString>& error) {
  return QString::fromLatin1(type) + QStringLiteral("{success: ") + of(success) +
         QStringLiteral(", error: ") + of(error) + QLatin1Char('}');
}

}  // namespace

// The caption is message text: its length only.
QString SendAttachmentsCmd::toString() const {
  // Paths and display names are given as counts, and the transfer id is left out. Two files with
  // the caption "hello" give "files: 2" and "text: 5 chars". The length counts UTF-16 units, so
  // one emoji outside the basic plane counts as 2.
  return QStringLiteral("SendAttachmentsCmd{channel: ") + of(channel) +
         QStringLiteral(", files: ") + QString::number(files.size()) + QStringLiteral(", ts: ") +
         of(ts) + QStringLiteral(", text: ") + QString::number(text.size()) +
         QStringLiteral(" chars") + QStringLiteral(", names: ") + QString::number(names.size()) +
         QStringLiteral(", package: ") + package + QStringLiteral(", mode: ") + of(mode) +
         QStringLiteral(", strip: ") + of(strip) + QStringLiteral(", resize: ") + of(resize) +
         QLatin1Char('}');
}

QString SendAttachmentsResult::toString() const {
  // Can't use successError, since the key stands between success and error.
  return QStringLiteral("SendAttachmentsResult{success: ") + of(success) +
         QStringLiteral(", attachmentKey: ") + of(attachmentKey) + QStringLiteral(", error: ") +
         of(error) + QLatin1Char('}');
}

QString CancelAttachmentTransferCmd::toString() const {
  return QStringLiteral("CancelAttachmentTransferCmd{channel: ") + of(channel) +
         QStringLiteral(", transferId: ") + secret(transferId) + QLatin1Char('}');
}

QString CancelAttachmentTransferResult::toString() const {
  return successError(kTypeName, success, error);
}

QString RetryAttachmentTransferCmd::toString() const {
  // The transfer id is optional here and in the delete command; `secret` is given the optional
  // itself, so no check is needed first.
  return QStringLiteral("RetryAttachmentTransferCmd{channel: ") + of(channel) +
         QStringLiteral(", key: ") + of(key) + QStringLiteral(", transferId: ") +
         secret(transferId) + QLatin1Char('}');
}

QString RetryAttachmentTransferResult::toString() const {
  return successError(kTypeName, success, error);
}

QString DeleteAttachmentMessageCmd::toString() const {
  return QStringLiteral("DeleteAttachmentMessageCmd{channel: ") + of(channel) +
         QStringLiteral(", key: ") + of(key) + QStringLiteral(", serial: ") + of(serial) +
         QStringLiteral(", transferId: ") + secret(transferId) + QLatin1Char('}');
}

QString DeleteAttachmentMessageResult::toString() const {
  return successError(kTypeName, success, error);
}

QString LoadAttachmentsMetaCmd::toString() const {
  return QStringLiteral("LoadAttachmentsMetaCmd{channel: ") + of(channel) +
         QStringLiteral(", key: ") + of(key) + QLatin1Char('}');
}

QString LoadAttachmentsMetaResult::toString() const {
  // Tests for presence, not content: an empty map still counts as data.
  return QStringLiteral("LoadAttachmentsMetaResult{success: ") + of(success) +
         QStringLiteral(", hasData: ") + of(meta.has_value()) + QLatin1Char('}');
}

QString LoadAttachmentFileCmd::toString() const {
  return QStringLiteral("LoadAttachmentFileCmd{channel: ") + of(channel) +
         QStringLiteral(", file: ") + file + QLatin1Char('}');
}

QString LoadAttachmentFileResult::toString() const {
  // Missing bytes and an empty file both print 0; the success value before it tells them apart.
  return QStringLiteral("LoadAttachmentFileResult{success: ") + of(success) +
         QStringLiteral(", bytes: ") + QString::number(bytes ? bytes->size() : 0) +
         QLatin1Char('}');
}

QString LoadAttachmentThumbnailCmd::toString() const {
  return QStringLiteral("LoadAttachmentThumbnailCmd{channel: ") + of(channel) +
         QStringLiteral(", thumb: ") + thumb + QLatin1Char('}');
}

QString LoadAttachmentThumbnailResult::toString() const {
  return QStringLiteral("LoadAttachmentThumbnailResult{success: ") + of(success) +
         QStringLiteral(", bytes: ") + QString::number(bytes ? bytes->size() : 0) +
         QLatin1Char('}');
}

QString ExportAttachmentToTempCmd::toString() const {
  // The two image options appear only when they were set. The test is on the optional, not on its
  // value, so a resize index of 0 or a strip of false is still printed. The parentheses are needed
  // because + binds tighter than ?:.
  return QStringLiteral("ExportAttachmentToTempCmd{channel: ") + of(channel) +
         QStringLiteral(", file: ") + file + QStringLiteral(", name: ") + name +
         (resize ? QStringLiteral(", resize: ") + of(*resize) : QString()) +
         (stripMetadata ? QStringLiteral(", strip: ") + of(*stripMetadata) : QString()) +
         QLatin1Char('}');
}

QString ExportAttachmentToTempResult::toString() const {
  // The error text is not part of this line.
  return QStringLiteral("ExportAttachmentToTempResult{success: ") + of(success) +
         QStringLiteral(", path: ") + of(path) + QLatin1Char('}');
}

}  // namespace tzm
