// Attachments: preparing, sending, transfers, loading and exporting. `channel` is a channel
// dbid; `key` is an attachment message's key (its time in ms, under which its metadata is
// stored); a transfer id is the channel's uuid, "_" and the send time in ms, so transfer ids
// never reach a log line in the clear.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// First step of a package's life: the packageId given here is the handle by which the remove,
// dispose and send commands below refer to the same prepared files.
class PrepareAttachmentsCmd final : public IsoRecord<PrepareAttachmentsCmd> {
 public:
  // A literal of its own, so renaming the class does not change it. Several results also print it
  // in their log text.
  static constexpr const char* kTypeName = "PrepareAttachmentsCmd";
  // Numbers and flags in these records have initial values, so a default-constructed record never
  // holds an indeterminate one.
  qint64 channel = 0;
  QString packageId;
  QStringList files;  // source paths
  // names[1] belongs to files[1]. Nothing in the record keeps the two lists equally long, so
  // whoever fills them must.
  QStringList names;  // display names, parallel to files
  // Carried as a bare number, so both ends must agree on the order of the options: inserting one
  // in the middle would shift the meaning of every later index.
  qint64 mode = 0;    // index of the image export mode
  bool stripMetadata = false;
  // Always carries a value, unlike the optional resize of ExportAttachmentToTempCmd.
  qint64 resize = 0;  // index of the image resize option
  // Pairs each member with a name, so that generic code can walk a record without knowing its
  // type. A new member must be added here as well, or such code will not see it.
  static constexpr auto fields() {
    using R = PrepareAttachmentsCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("packageId", &R::packageId),
                      isoField("files", &R::files), isoField("names", &R::names),
                      isoField("mode", &R::mode), isoField("stripMetadata", &R::stripMetadata),
                      isoField("resize", &R::resize));
  }
};

class PrepareAttachmentsResult final : public IsoRecord<PrepareAttachmentsResult> {
 public:
  static constexpr const char* kTypeName = "PrepareAttachmentsResult";
  // Starts as false, here and in the other results, so a result nobody filled in reads as a
  // failure.
  bool success = false;
  QString packageId;
  // Generic maps: the compiler checks neither their keys nor the types of their values, so writer
  // and reader must be changed together.
  QList<QVariantMap> items;  // PreparedAttachmentItem maps
  // No value means no error text at all, which is different from an empty text.
  std::optional<QString> error;
  static constexpr auto fields() {
    using R = PrepareAttachmentsResult;
    return std::tuple(isoField("success", &R::success), isoField("packageId", &R::packageId),
                      isoField("items", &R::items), isoField("error", &R::error));
  }
};

class RemovePreparedAttachmentCmd final : public IsoRecord<RemovePreparedAttachmentCmd> {
 public:
  static constexpr const char* kTypeName = "RemovePreparedAttachmentCmd";
  qint64 channel = 0;
  QString packageId;
  // The item is named by its path rather than its position, so removing one item does not upset
  // later commands through shifted indexes.
  QString sourcePath;  // the item to drop
  static constexpr auto fields() {
    using R = RemovePreparedAttachmentCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("packageId", &R::packageId),
                      isoField("sourcePath", &R::sourcePath));
  }
};

// Success exactly when the operation gave no error text (for the results below alike).
class RemovePreparedAttachmentResult final : public IsoRecord<RemovePreparedAttachmentResult> {
 public:
  // Like the dispose result, this has no packageId among its fields, so the reply alone does not
  // say which package it concerns.
  static constexpr const char* kTypeName = "RemovePreparedAttachmentResult";
  bool success = false;
  std::optional<QString> error;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &RemovePreparedAttachmentResult::success),
                      isoField("error", &RemovePreparedAttachmentResult::error));
  }
};

// Takes no list of items: the package is addressed as a whole, where RemovePreparedAttachmentCmd
// addresses a single item.
class DisposePreparedPackageCmd final : public IsoRecord<DisposePreparedPackageCmd> {
 public:
  static constexpr const char* kTypeName = "DisposePreparedPackageCmd";
  qint64 channel = 0;
  QString packageId;
  static constexpr auto fields() {
    return std::tuple(isoField("channel", &DisposePreparedPackageCmd::channel),
                      isoField("packageId", &DisposePreparedPackageCmd::packageId));
  }
};

class DisposePreparedPackageResult final : public IsoRecord<DisposePreparedPackageResult> {
 public:
  static constexpr const char* kTypeName = "DisposePreparedPackageResult";
  bool success = false;
  std::optional<QString> error;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &DisposePreparedPackageResult::success),
                      isoField("error", &DisposePreparedPackageResult::error));
  }
};

// Carries the file lists and image options again beside the package id, so the command describes
// the whole message by itself. Some names differ from those of PrepareAttachmentsCmd: `package`
// for packageId and `strip` for stripMetadata, in fields() too, so values can't be carried over by
// matching names.
class SendAttachmentsCmd final : public IsoRecord<SendAttachmentsCmd> {
 public:
  static constexpr const char* kTypeName = "SendAttachmentsCmd";
  qint64 channel = 0;
  QStringList files;  // source paths
  QStringList names;  // display names
  QString package;    // the prepared package id
  QString text;       // the caption
  qint64 ts = 0;      // send time in ms
  // Ends with the send time, by the form given at the top: with a ts of 1700000000000 it ends in
  // "_1700000000000".
  QString transferId;
  qint64 mode = 0;
  bool strip = false;
  qint64 resize = 0;

  // "SendAttachmentsCmd{channel: , files: <count>, ts: , text: , names: <count>, package: ,
  // mode: , strip: , resize: }"
  QString toString() const;

  // Lists the caption and the transfer id in full. Text for the log must therefore come from
  // toString, which leaves both out, and not from a walk over these fields.
  static constexpr auto fields() {
    using R = SendAttachmentsCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("files", &R::files),
                      isoField("names", &R::names), isoField("package", &R::package),
                      isoField("text", &R::text), isoField("ts", &R::ts),
                      isoField("transferId", &R::transferId), isoField("mode", &R::mode),
                      isoField("strip", &R::strip), isoField("resize", &R::resize));
  }
};

class SendAttachmentsResult final : public IsoRecord<SendAttachmentsResult> {
 public:
  static constexpr const char* kTypeName = "SendAttachmentsResult";
  bool success = false;
  // The retry, delete and metadata commands below take this number as their `key`. As an optional
  // it keeps "no key" apart from a key of 0.
  std::optional<qint64> attachmentKey;  // the key of the stored attachment message
  std::optional<QString> error;

  QString toString() const;

  static constexpr auto fields() {
    using R = SendAttachmentsResult;
    return std::tuple(isoField("success", &R::success),
                      isoField("attachmentKey", &R::attachmentKey), isoField("error", &R::error));
  }
};

class CancelAttachmentTransferCmd final : public IsoRecord<CancelAttachmentTransferCmd> {
 public:
  static constexpr const char* kTypeName = "CancelAttachmentTransferCmd";
  qint64 channel = 0;
  // The only handle on the transfer here; unlike a retry or a delete, a cancel has no message key,
  // so this is not optional.
  QString transferId;

  // Written by hand because the transfer id has to be masked.
  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &CancelAttachmentTransferCmd::channel),
                      isoField("transferId", &CancelAttachmentTransferCmd::transferId));
  }
};

class CancelAttachmentTransferResult final : public IsoRecord<CancelAttachmentTransferResult> {
 public:
  static constexpr const char* kTypeName = "CancelAttachmentTransferResult";
  bool success = false;
  std::optional<QString> error;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &CancelAttachmentTransferResult::success),
                      isoField("error", &CancelAttachmentTransferResult::error));
  }
};

class RetryAttachmentTransferCmd final : public IsoRecord<RetryAttachmentTransferCmd> {
 public:
  static constexpr const char* kTypeName = "RetryAttachmentTransferCmd";
  qint64 channel = 0;
  qint64 key = 0;
  // May be absent, since `key` already names the message; an absent id is not the same as an empty
  // one.
  std::optional<QString> transferId;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &RetryAttachmentTransferCmd::channel),
                      isoField("key", &RetryAttachmentTransferCmd::key),
                      isoField("transferId", &RetryAttachmentTransferCmd::transferId));
  }
};

class RetryAttachmentTransferResult final : public IsoRecord<RetryAttachmentTransferResult> {
 public:
  static constexpr const char* kTypeName = "RetryAttachmentTransferResult";
  bool success = false;
  std::optional<QString> error;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &RetryAttachmentTransferResult::success),
                      isoField("error", &RetryAttachmentTransferResult::error));
  }
};

class DeleteAttachmentMessageCmd final : public IsoRecord<DeleteAttachmentMessageCmd> {
 public:
  static constexpr const char* kTypeName = "DeleteAttachmentMessageCmd";
  qint64 channel = 0;
  qint64 key = 0;
  std::optional<QString> transferId;
  // Optional because 0 could not be told from a real serial.
  std::optional<qint64> serial;  // the message's local serial

  QString toString() const;

  static constexpr auto fields() {
    using R = DeleteAttachmentMessageCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("key", &R::key),
                      isoField("transferId", &R::transferId), isoField("serial", &R::serial));
  }
};

class DeleteAttachmentMessageResult final : public IsoRecord<DeleteAttachmentMessageResult> {
 public:
  static constexpr const char* kTypeName = "DeleteAttachmentMessageResult";
  bool success = false;
  std::optional<QString> error;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &DeleteAttachmentMessageResult::success),
                      isoField("error", &DeleteAttachmentMessageResult::error));
  }
};

// The pair of channel and key picks the metadata; a key is a time, so it is given together with
// its channel.
class LoadAttachmentsMetaCmd final : public IsoRecord<LoadAttachmentsMetaCmd> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentsMetaCmd";
  qint64 channel = 0;
  qint64 key = 0;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &LoadAttachmentsMetaCmd::channel),
                      isoField("key", &LoadAttachmentsMetaCmd::key));
  }
};

// Success exactly when metadata was found.
class LoadAttachmentsMetaResult final : public IsoRecord<LoadAttachmentsMetaResult> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentsMetaResult";
  bool success = false;
  // An empty map is still a value, so a reader should test has_value() and not whether the map is
  // empty.
  std::optional<QVariantMap> meta;  // MsgDataAttachments map

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &LoadAttachmentsMetaResult::success),
                      isoField("meta", &LoadAttachmentsMetaResult::meta));
  }
};

// The file is asked for by its stored name within the channel, which is not the display name a
// person sees.
class LoadAttachmentFileCmd final : public IsoRecord<LoadAttachmentFileCmd> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentFileCmd";
  qint64 channel = 0;
  QString file;  // the stored file's name

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &LoadAttachmentFileCmd::channel),
                      isoField("file", &LoadAttachmentFileCmd::file));
  }
};

// Success exactly when bytes came back.
class LoadAttachmentFileResult final : public IsoRecord<LoadAttachmentFileResult> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentFileResult";
  bool success = false;
  // Holds the whole content in memory, not a path or a part of it. An empty file is a present but
  // empty array, so test the optional before its size.
  std::optional<QByteArray> bytes;  // the decrypted file

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &LoadAttachmentFileResult::success),
                      isoField("bytes", &LoadAttachmentFileResult::bytes));
  }
};

// Same shape as LoadAttachmentFileCmd but a type of its own, with the name under `thumb` instead
// of `file`, so the two requests can't be mixed up.
class LoadAttachmentThumbnailCmd final : public IsoRecord<LoadAttachmentThumbnailCmd> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentThumbnailCmd";
  qint64 channel = 0;
  QString thumb;  // the stored thumbnail's name

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &LoadAttachmentThumbnailCmd::channel),
                      isoField("thumb", &LoadAttachmentThumbnailCmd::thumb));
  }
};

class LoadAttachmentThumbnailResult final : public IsoRecord<LoadAttachmentThumbnailResult> {
 public:
  static constexpr const char* kTypeName = "LoadAttachmentThumbnailResult";
  bool success = false;
  // As with a file, an absent value and an empty array are different answers.
  std::optional<QByteArray> bytes;  // the decrypted thumbnail

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &LoadAttachmentThumbnailResult::success),
                      isoField("bytes", &LoadAttachmentThumbnailResult::bytes));
  }
};

// Asks for a stored file to be written out under another name: `file` says which one to take and
// `name` what to call the result.
class ExportAttachmentToTempCmd final : public IsoRecord<ExportAttachmentToTempCmd> {
 public:
  static constexpr const char* kTypeName = "ExportAttachmentToTempCmd";
  qint64 channel = 0;
  QString file;
  QString name;  // the export file name wanted
  // The person's image options for a picture (absent: original size, metadata kept).
  std::optional<qint64> resize;  // index of the image resize option
  // Has three states: absent, false and true. Absent and false both keep the metadata, but only a
  // value that was set shows up in the log text.
  std::optional<bool> stripMetadata;

  QString toString() const;

  static constexpr auto fields() {
    using R = ExportAttachmentToTempCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("file", &R::file),
                      isoField("name", &R::name), isoField("resize", &R::resize),
                      isoField("stripMetadata", &R::stripMetadata));
  }
};

// Success exactly when a path came back.
class ExportAttachmentToTempResult final : public IsoRecord<ExportAttachmentToTempResult> {
 public:
  static constexpr const char* kTypeName = "ExportAttachmentToTempResult";
  bool success = false;
  std::optional<QString> path;  // the exported file
  std::optional<QString> error;  // why nothing was written, for the person; none when unknown

  QString toString() const;

  // Includes the error, which toString does not print.
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ExportAttachmentToTempResult::success),
                      isoField("path", &ExportAttachmentToTempResult::path),
                      isoField("error", &ExportAttachmentToTempResult::error));
  }
};

// No reply.
class CleanupTempAttachmentsCmd final : public IsoRecord<CleanupTempAttachmentsCmd> {
 public:
  static constexpr const char* kTypeName = "CleanupTempAttachmentsCmd";
  // An empty tuple, so code that walks fields() handles this record like the others and simply
  // finds nothing to visit.
  static constexpr auto fields() { return std::tuple<>(); }
};

}  // namespace tzm
