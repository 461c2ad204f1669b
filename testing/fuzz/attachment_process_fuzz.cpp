// Feeds arbitrary bytes, as a picture the person attaches, through ProcBgAttachments::
// processBytes: MIME detection, the bound on the declared size, decoding with Qt's readers (and
// the WebP and TIFF plugins), orientation, scaling and the JPEG search on the cipher pool. It
// must end in a result, never a crash, an out-of-bounds access or an allocation a header claims;
// a thumbnail, when one comes, is a JPEG within 512 pixels of the upright size it reports.
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tessamir_core/proc/attachments/proc_bg_attachments.h"
#include "tessamir_core/utilz/zlog.h"

namespace {

void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static int qtArgc = *argc;
  static QCoreApplication app(qtArgc, *argv);
  qInstallMessageHandler(dropQtMessages);  // the readers warn about every broken picture
  tzm::Zlog::setLog(tzm::Zlog::logOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The ".jpg" name sends bytes without a known signature down the picture path as well.
  const tzm::AttachmentProcessResult r =
      QCoro::waitFor(tzm::ProcBgAttachments().processBytes(bytes, QStringLiteral("f.jpg")));
  if (r.bytes != bytes || r.sizeBytes != bytes.size()) std::abort();
  if (r.thumbBytes.has_value() != r.thumbCuid.has_value()) std::abort();
  if (!r.thumbBytes) return 0;
  if (!r.width || !r.height || *r.width < 1 || *r.height < 1) std::abort();
  const QImage thumb = QImage::fromData(*r.thumbBytes, "jpeg");
  if (thumb.isNull() || thumb.width() > qMin(*r.width, 512) || thumb.height() > qMin(*r.height, 512))
    std::abort();
  return 0;
}
