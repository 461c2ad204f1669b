// One attachment transfer as the relay state moves it: the cancel flag shared by whoever works
// on the transfer, and everything an upload hands the relay.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

#include "tessamir_core/asyncz/cancel_token.h"

namespace tzm {

// Copies share the flag. An upload checks it before each chunk, a download after each chunk;
// a forgotten token stays valid for those who hold it.
using AttachmentTransferCancelToken = CancelToken;

// The joined encrypted files are cut into pieces of this many bytes (the last one shorter).
inline constexpr qint64 kAttachmentChunkBytes = 3'670'016;  // 3.5 MiB

// The pieces of an upload, read one at a time as the upload asks for them, so a sender holds one
// piece rather than the whole transfer. Reading the same piece again gives the same bytes: an
// upload can start over through another relay. A failed read throws.
class AttachmentUploadChunks {
 public:
  using Reader = std::function<QByteArray(qsizetype index)>;

  AttachmentUploadChunks() = default;
  AttachmentUploadChunks(qsizetype count, Reader read) : _count(count), _read(std::move(read)) {}
  // Pieces held in memory.
  AttachmentUploadChunks(QList<QByteArray> pieces)  // NOLINT(google-explicit-constructor)
      : _count(pieces.size()),
        _read([pieces = std::move(pieces)](qsizetype i) { return pieces.at(i); }) {}
  AttachmentUploadChunks(std::initializer_list<QByteArray> pieces)
      : AttachmentUploadChunks(QList<QByteArray>(pieces)) {}

  [[nodiscard]] qsizetype size() const { return _count; }
  [[nodiscard]] QByteArray read(qsizetype index) const { return _read(index); }
  // Every piece, read now (tests).
  [[nodiscard]] QList<QByteArray> toList() const {
    QList<QByteArray> list;
    for (qsizetype i = 0; i < _count; ++i) list.append(_read(i));
    return list;
  }

 private:
  qsizetype _count = 0;
  Reader _read;
};

struct AttachmentUploadData {
  qint64 channelDbid = -1;
  // "<channel uuid>_<message time in ms>": holds the channel uuid, so it is never logged as it is.
  QString transferId;
  // The first chunk only: what the relay needs of the metadata (counts and sizes; names and
  // types travel only inside the encrypted attachment message).
  QString metadataJson;
  QByteArray thumbnailData;       // the first chunk only
  AttachmentUploadChunks chunks;  // in order; one empty chunk when there are no bytes
  qint64 totalBytes = 0;          // the first chunk only
  AttachmentTransferCancelToken cancelToken;
  // The running byte total, called before each chunk goes out.
  std::function<void(qint64)> onProgress;
  // The upload ends by then at the latest (the command that started it has answered by then);
  // none: the client's own deadline alone.
  std::optional<std::chrono::steady_clock::time_point> notAfter;
};

}  // namespace tzm
