// One image tile of an attachment bubble's grid: the thumbnail (asked of the worker 80 ms after
// the tile shows or its attachment changes, kept on the attachment once loaded) decoded at the
// tile's pixel size, else the type chip or an icon; the transfer status over a darkened tile; the
// missing-thumbnail badge; the export button; a tap on a complete tile opens the image viewer.
#pragma once

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "tessamir/notify/row_options.h"
#include "tessamir/ui_utilz/ui_timers.h"

class QToolButton;

namespace tzm {

class AttachmentMeta;
class AttachmentTypeChipW;
class ChannelStateUI;
class ChatSpinnerW;
class ThumbnailErrorBadgeW;

class ChatAttachmentThumbnailW : public QWidget {
  Q_OBJECT

 public:
  using AttachmentList = QList<std::shared_ptr<AttachmentMeta>>;

  static constexpr std::chrono::milliseconds kLoadDelay{80};
  static constexpr int kRadius = 8;
  static constexpr int kInset = 2;
  static constexpr int kButtonSize = 28;
  static inline const QString kMissingHint =
      QStringLiteral("You can still tap the image to view it in full screen.");

  ChatAttachmentThumbnailW(std::shared_ptr<AttachmentMeta> attachment,
                           std::shared_ptr<ChannelStateUI> channel, AttachmentList attachments,
                           int index, rowoptions::ShowAttachmentExport exportCallback,
                           QWidget* parent = nullptr);
  ~ChatAttachmentThumbnailW() override;

  // The tile built again for (possibly) another attachment object: a changed id, thumbnail id or
  // status loads again.
  void setAttachment(std::shared_ptr<AttachmentMeta> attachment, AttachmentList attachments);

  const std::shared_ptr<AttachmentMeta>& attachment() const { return _attachment; }
  bool isLoading() const { return _loading; }
  bool isExporting() const { return _exporting; }
  bool thumbnailMissing() const { return _thumbnailMissing; }
  bool hasThumbnail() const { return _thumbnail.has_value(); }
  // What fills the image area: "spinner", "thumbnail", "chip:<label>", "broken" or "icon".
  QString imageKind() const;
  // The centre mark of a tile that is not complete: "clock", "spinner", "error", "expired", "".
  QString statusMark() const;
  ThumbnailErrorBadgeW* badge() const { return _badge; }
  QToolButton* exportButton() const { return _exportButton; }
  AttachmentTypeChipW* chip() const { return _chip; }

  void _scheduleLoad();
  void _openViewer();
  void _showThumbnailErrorInfo();
  QCoro::Task<> _onExportTap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> _loadThumbnail();
  void _decodeIfNeeded();
  void _refreshChildren();
  bool _complete() const;
  QString _idsForLog() const;

  std::shared_ptr<AttachmentMeta> _attachment;
  std::shared_ptr<ChannelStateUI> _channel;
  AttachmentList _attachments;
  int _index;
  rowoptions::ShowAttachmentExport _exportCallback;

  std::optional<QByteArray> _thumbnail;
  bool _loading = true;
  std::optional<QString> _errorText;
  bool _exporting = false;
  bool _rawDecode = false;
  bool _thumbnailMissing = false;
  UiTimerPtr _loadTimer;

  // What the tile's face was drawn from: any change draws it again.
  struct FaceKey {
    QSize size;
    qreal pixelRatio = 0;
    QString kind;
    bool complete = false;
    QString mark;
    bool error = false;
    qint64 picture = 0;
    QRgb surface = 0;
    QRgb outline = 0;
    QRgb errorColor = 0;
    bool operator==(const FaceKey&) const = default;
  };
  void _paintFace(QPainter& painter, const FaceKey& key) const;
  QPixmap _face;
  FaceKey _faceKey;

  // The decoded picture and what it was decoded from.
  QImage _decoded;
  QSize _decodedSize;
  bool _decodedRaw = false;
  const char* _decodedFrom = nullptr;
  bool _decodeFailed = false;
  bool _retryQueued = false;

  ChatSpinnerW* _spinner;
  ChatSpinnerW* _statusSpinner;
  AttachmentTypeChipW* _chip = nullptr;
  ThumbnailErrorBadgeW* _badge;
  QToolButton* _exportButton;
  ChatSpinnerW* _exportSpinner;
};

}  // namespace tzm
