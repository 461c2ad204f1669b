// One attachment transfer as the relay state moves it: the cancel flag shared by whoever works
// on the transfer, and everything an upload hands the relay.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "tessamir_core/proc/async/cancel_token.h"

namespace tzm {

// Copies share the flag. An upload checks it before each chunk, a download after each chunk;
// a forgotten token stays valid for those who hold it.
using AttachmentTransferCancelToken = CancelToken;

struct AttachmentUploadData {
  qint64 channelDbid = -1;
  // "<channel uuid>_<message time in ms>": holds the channel uuid, so it is never logged as it is.
  QString transferId;
  QString metadataJson;      // the first chunk only
  QByteArray thumbnailData;  // the first chunk only
  QList<QByteArray> chunks;  // in order; one empty chunk when there are no bytes
  qint64 totalBytes = 0;     // the first chunk only
  AttachmentTransferCancelToken cancelToken;
  // The running byte total, called before each chunk goes out.
  std::function<void(qint64)> onProgress;
};

}  // namespace tzm
