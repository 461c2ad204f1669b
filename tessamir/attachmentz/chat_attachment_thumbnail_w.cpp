#include "tessamir/attachmentz/chat_attachment_thumbnail_w.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_single_export.h"
#include "tessamir/attachmentz/attachment_type_chip_w.h"
#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/attachmentz/thumbnail_error_badge_w.h"
#include "tessamir/attachmentz/viewer_image_decode.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_meta_format.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

using Twin = AttachmentSingleExport::Twin;

// Ids come from the attachment record, so they pass through peerTextForLog() before they reach the
// log.
QString orNull(const std::optional<QString>& s) {
  return s ? peerTextForLog(*s) : QStringLiteral("null");
}

}  // namespace

// The attachment must not be null, as its fields are read at once. The channel and the export
// callback may be empty; the tile then offers no export. The child widgets belong to the tile
// through their Qt parent.
ChatAttachmentThumbnailW::ChatAttachmentThumbnailW(std::shared_ptr<AttachmentMeta> attachment,
                                                   std::shared_ptr<ChannelStateUI> channel,
                                                   AttachmentList attachments, int index,
                                                   rowoptions::ShowAttachmentExport exportCallback,
                                                   QWidget* parent)
    : QWidget(parent),
      _attachment(std::move(attachment)),
      _channel(std::move(channel)),
      _attachments(std::move(attachments)),
      _index(index),
      _exportCallback(std::move(exportCallback)),
      _spinner(new ChatSpinnerW(16, this)),
      _statusSpinner(new ChatSpinnerW(22, this)),
      _badge(new ThumbnailErrorBadgeW([this] { _showThumbnailErrorInfo(); }, this)),
      _exportButton(new QToolButton(this)),
      _exportSpinner(new ChatSpinnerW(18, this)) {
  _statusSpinner->setColor(Qt::white);
  _exportSpinner->setColor(Qt::white);
  _exportButton->setAutoRaise(true);
  _exportButton->setCursor(Qt::PointingHandCursor);
  _exportButton->setToolTip(QStringLiteral("Export"));
  _exportButton->setFixedSize(kButtonSize, kButtonSize);
  connect(_exportButton, &QToolButton::clicked, this, [this] { _onExportTap(); });
  // The load goes first: with a cached thumbnail it finishes within this call, so the refresh
  // below already sees the picture.
  _scheduleLoad();
  _refreshChildren();
}

ChatAttachmentThumbnailW::~ChatAttachmentThumbnailW() = default;

bool ChatAttachmentThumbnailW::_complete() const {
  return attachmentStatusFromIndex(_attachment->status) == AttachmentStatus::complete;
}

QString ChatAttachmentThumbnailW::_idsForLog() const {
  return QStringLiteral("fileCuid=") + peerTextForLog(_attachment->fileCuid) +
         QStringLiteral(", thumbCuid=") + orNull(_attachment->thumbCuid) +
         QStringLiteral(", mime=") + peerTextForLog(_attachment->mimeType);
}

// Loads again when the file, its thumbnail id or its status differs, so another object with equal
// values keeps the picture on show. The index stays as it was, so the new list must hold this
// tile's attachment at the same place, or a tap opens the viewer on another one.
void ChatAttachmentThumbnailW::setAttachment(std::shared_ptr<AttachmentMeta> attachment,
                                             AttachmentList attachments) {
  const std::shared_ptr<AttachmentMeta> old = std::exchange(_attachment, std::move(attachment));
  _attachments = std::move(attachments);
  if (old->fileCuid != _attachment->fileCuid || old->thumbCuid != _attachment->thumbCuid ||
      old->status != _attachment->status) {
    _scheduleLoad();
  }
  _refreshChildren();
  update();
}

void ChatAttachmentThumbnailW::_scheduleLoad() {
  if (_attachment->cachedThumbnail) {
    _loadThumbnail();
    return;
  }
  // Restarted by each change, so a tile scrolled past quickly asks for nothing.
  _loadTimer = UiRuntime::timers().start(kLoadDelay, UiTimers::once, [self = QPointer(this)] {
    if (self) self->_loadThumbnail();
  });
}

// Ends in one of three ways: with bytes, without any, or with an error text. A thumbnail counts as
// missing when a complete image yields no bytes; a pending image without thumbCuid makes no
// request and is not marked.
QCoro::Task<> ChatAttachmentThumbnailW::_loadThumbnail() {
  QPointer<ChatAttachmentThumbnailW> self(this);
  // The tile may get another attachment during the wait, so the coroutine keeps the one it started
  // with.
  const std::shared_ptr<AttachmentMeta> meta = _attachment;
  if (meta->cachedThumbnail) {
    _thumbnail = meta->cachedThumbnail;
    _errorText.reset();
    _thumbnailMissing = false;
    _rawDecode = false;
    _loading = false;
    _refreshChildren();
    update();
    co_return;
  }
  // Set before the wait, so the spinner covers what the tile showed before; imageKind() asks for
  // this flag first.
  _loading = true;
  _errorText.reset();
  _thumbnailMissing = false;
  _rawDecode = false;
  _refreshChildren();
  update();
  // Read before the wait, so the outcome is judged by the state in which the load began.
  const bool complete = attachmentStatusFromIndex(meta->status) == AttachmentStatus::complete;
  const bool image = meta->isImage();
  // A copy of its own, since the tile and its members may be gone when the worker answers.
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  std::optional<QByteArray> bytes;
  try {
    // Thrown to reach the handler below, so a missing channel or worker ends like a failed
    // request.
    if (!channel) throw std::runtime_error("no chat space");
    if (meta->thumbCuid) {
      std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
      if (!proc) throw std::runtime_error("no worker");
      bytes = co_await proc->loadAttachmentThumbnail(channel->dbid, *meta->thumbCuid);
      // Null is an answer and not an exception: it is logged, and the code after the handler
      // decides whether the thumbnail is missing.
      if (!bytes) {
        Zlog::log()->warning(
            QStringLiteral("[THUMB-W] ⚠ Thumbnail load returned null: thumbCuid=") +
            peerTextForLog(*meta->thumbCuid) + QStringLiteral(", channel=") +
            QString::number(channel->dbid) +
            QStringLiteral(". File may be missing or CCC decrypt failed."));
      }
    } else if (image && complete) {
      Zlog::log()->warning(
          QStringLiteral("[THUMB-W] ⚠ THUMBNAIL MISSING for completed image: fileCuid=") +
          peerTextForLog(meta->fileCuid) + QStringLiteral(", mime=") +
          peerTextForLog(meta->mimeType) + QStringLiteral(", name=") +
          peerTextForLog(meta->originalName) +
          QStringLiteral(". Thumbnail generation likely failed."));
    }
  } catch (const std::exception& e) {
    // Logged before the check on the tile, using the coroutine's own copies alone, so the failure
    // is recorded even when the tile is gone.
    Zlog::log()->error(QStringLiteral("[THUMB-W] ⚠ Failed to load thumbnail: fileCuid=") +
                       peerTextForLog(meta->fileCuid) + QStringLiteral(", thumbCuid=") +
                       orNull(meta->thumbCuid) + QStringLiteral(", mime=") +
                       peerTextForLog(meta->mimeType) + QStringLiteral(": ") + errorText(e));
    if (!self) co_return;
    self->_errorText = QStringLiteral("Failed to load");
    self->_thumbnailMissing = image && complete;
    self->_rawDecode = false;
    self->_loading = false;
    self->_refreshChildren();
    self->update();
    co_return;
  }
  // Stored before the checks on the tile, so a tile built later for the same record finds the
  // bytes at once.
  if (bytes) meta->cachedThumbnail = bytes;
  if (!self) co_return;
  // An answer for an attachment the tile no longer shows is kept on that attachment only.
  if (self->_attachment != meta) co_return;
  self->_thumbnail = bytes;
  self->_thumbnailMissing = image && complete && !bytes;
  // New bytes start with a decode at tile size again, even if the previous picture needed the raw
  // one.
  self->_rawDecode = false;
  self->_loading = false;
  self->_refreshChildren();
  self->update();
}

// The order matters: a running load hides the rest, then a usable thumbnail, then the type chip,
// then an icon. The part after "chip:" is the label, which _refreshChildren() cuts out again.
QString ChatAttachmentThumbnailW::imageKind() const {
  if (_loading) return QStringLiteral("spinner");
  if (_thumbnail && !_errorText) {
    if (_decodeFailed) return QStringLiteral("broken");
    // Bytes are there but no picture yet, as between a failed decode at tile size and the raw
    // retry.
    if (_decoded.isNull()) return QStringLiteral("spinner");
    return QStringLiteral("thumbnail");
  }
  if (const std::optional<QString> label = imageChipLabel(*_attachment)) {
    return QStringLiteral("chip:") + *label;
  }
  return _complete() ? QStringLiteral("broken") : QStringLiteral("icon");
}

QString ChatAttachmentThumbnailW::statusMark() const {
  switch (attachmentStatusFromIndex(_attachment->status)) {
    case AttachmentStatus::pending:
      return QStringLiteral("clock");
    case AttachmentStatus::transferring:
      return QStringLiteral("spinner");
    case AttachmentStatus::error:
      return QStringLiteral("error");
    case AttachmentStatus::expired:
      return QStringLiteral("expired");
    case AttachmentStatus::complete:
      break;
  }
  return {};
}

// Decodes for the tile's physical pixels: 120 x 120 at a ratio of 1.5 asks for 180 x 180. The
// result is kept until the bytes, that size or the raw flag change, so it can be called on each
// refresh and resize.
void ChatAttachmentThumbnailW::_decodeIfNeeded() {
  if (!_thumbnail || _errorText || width() < 1 || height() < 1) return;
  const qreal ratio = devicePixelRatioF();
  const QSize target = _rawDecode ? QSize() : (QSizeF(size()) * ratio).toSize();
  // The address of the data stands for its content, which saves comparing the bytes. An earlier
  // attempt counts when it gave a picture or failed for good; while the retry is queued neither
  // holds, and a call decodes again.
  if (_decodedFrom == _thumbnail->constData() && _decodedSize == target &&
      _decodedRaw == _rawDecode && (!_decoded.isNull() || _decodeFailed)) {
    return;
  }
  _decodedFrom = _thumbnail->constData();
  _decodedSize = target;
  _decodedRaw = _rawDecode;
  _decodeFailed = false;
  _decoded = decodeThumbnail(*_thumbnail, target);
  if (!_decoded.isNull()) {
    // Gives the picture its logical size back, so 180 pixels at a ratio of 1.5 are painted as 120.
    _decoded.setDevicePixelRatio(ratio);
    return;
  }
  const QString details =
      _idsForLog() + QStringLiteral(", bytes=") + QString::number(_thumbnail->size());
  if (!_rawDecode) {
    Zlog::log()->warning(QStringLiteral("[THUMB-W] Thumbnail decode failed at tile size. ") +
                         details + QStringLiteral(": cannot decode"));
    // A spinner for this frame; the picture at its own size after it.
    if (!_retryQueued) {
      // Further failures at tile size before the timer runs must not queue a second retry.
      _retryQueued = true;
      uiSingleShot(std::chrono::milliseconds(0), this, [this] {
        _retryQueued = false;
        // Set before the decode, which then differs from the failed attempt and is not skipped.
        // The refresh after it is needed because the picture or the final failure changes what
        // imageKind() returns.
        _rawDecode = true;
        _decodeIfNeeded();
        _refreshChildren();
        update();
      });
    }
    return;
  }
  Zlog::log()->error(QStringLiteral("[THUMB-W] Thumbnail decode failed after raw retry. ") +
                     details);
  // Reached after the raw attempt alone, and final for these bytes: the raw target does not depend
  // on the tile's size, so a resize does not try again.
  _decodeFailed = true;
}

void ChatAttachmentThumbnailW::_refreshChildren() {
  // Decoding comes first because imageKind() reads its result.
  _decodeIfNeeded();
  const TzmTheme& theme = KitTheme::current();
  const QString kind = imageKind();
  const bool complete = _complete();
  _spinner->setVisible(kind == QLatin1String("spinner"));
  _statusSpinner->setVisible(statusMark() == QLatin1String("spinner"));

  const QString label = kind.startsWith(QLatin1String("chip:")) ? kind.mid(5) : QString();
  // The chip is rebuilt when its label changes and removed when none is wanted. The pointer is
  // cleared so the next step can create a new one.
  if (_chip && _chip->label() != label) {
    delete _chip;
    _chip = nullptr;
  }
  if (!label.isEmpty() && !_chip) {
    _chip = new AttachmentTypeChipW(label, false, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    _chip->show();
  }

  _badge->setVisible(complete && _thumbnailMissing);
  // The button and its spinner share one place: the spinner replaces the button while an export
  // runs.
  const bool exportable = complete && _channel && _exportCallback;
  _exportButton->setVisible(exportable && !_exporting);
  _exportSpinner->setVisible(exportable && _exporting);
  _exportButton->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::share, 18, Qt::white)));
  _exportButton->setIconSize(QSize(18, 18));
  // A radius of half the button's size makes the background a circle.
  _exportButton->setStyleSheet(
      QStringLiteral(
          "QToolButton { background: rgba(0,0,0,140); border: none; border-radius: %1px; }")
          .arg(kButtonSize / 2));
  Q_UNUSED(theme);
  setCursor(complete ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Places the children again, as a new chip has no position yet. The handler does not use its
  // event, so null will do.
  resizeEvent(nullptr);
}

void ChatAttachmentThumbnailW::resizeEvent(QResizeEvent*) {
  const QRect r = rect();
  _spinner->move(r.center() - QPoint(_spinner->width() / 2, _spinner->height() / 2));
  _statusSpinner->move(r.center() -
                       QPoint(_statusSpinner->width() / 2, _statusSpinner->height() / 2));
  if (_chip) {
    _chip->resize(_chip->sizeHint());
    _chip->move(r.center() - QPoint(_chip->width() / 2, _chip->height() / 2));
  }
  // QRect::right() is one less than the edge: for a width of 120 it is 119, hence the + 1 here and
  // below.
  _badge->move(r.right() + 1 - kInset - _badge->width(), kInset);
  _exportButton->move(r.right() + 1 - kInset - kButtonSize, r.bottom() + 1 - kInset - kButtonSize);
  // Centres the 18 pixel spinner on the button's place, so it does not jump when the two swap.
  _exportSpinner->move(r.right() + 1 - kInset - 18 - (kButtonSize - 18) / 2,
                       r.bottom() + 1 - kInset - 18 - (kButtonSize - 18) / 2);
  // Another size means another decode target, so the picture is made again to stay sharp.
  if (_thumbnail && !_errorText) _decodeIfNeeded();
}

void ChatAttachmentThumbnailW::paintEvent(QPaintEvent*) {
  // The face is drawn once and copied on every later frame: the rounded clip, the picture and
  // the antialiased border cost a frame's budget when a scroll repaints many tiles.
  const TzmTheme& theme = KitTheme::current();
  const bool error = attachmentStatusFromIndex(_attachment->status) == AttachmentStatus::error;
  // Holds what the face was drawn from, theme colours included, so a change of theme draws it
  // again. Whatever newly influences _paintFace() must join this key, or the old picture stays on
  // screen.
  const FaceKey key{size(),
                    devicePixelRatioF(),
                    imageKind(),
                    _complete(),
                    _complete() ? QString() : statusMark(),
                    error,
                    _decoded.cacheKey(),
                    theme.color(ColorRole::surfaceContainerHighest).rgba(),
                    theme.color(ColorRole::outline).rgba(),
                    theme.color(ColorRole::error).rgba()};
  if (!(key == _faceKey) || _face.isNull()) {
    // Sized in physical pixels, then given the ratio so that painting uses logical ones. It is
    // cleared because a new pixmap has undefined content and the corners outside the rounding must
    // stay transparent.
    _face = QPixmap(size() * key.pixelRatio);
    _face.setDevicePixelRatio(key.pixelRatio);
    _face.fill(Qt::transparent);
    QPainter face(&_face);
    _paintFace(face, key);
    _faceKey = key;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, _face);
}

// Paints from the back to the front: background, picture or icon, the veil with its status mark,
// then the border. The kinds "spinner" and "chip:" get the background alone, since child widgets
// show them.
void ChatAttachmentThumbnailW::_paintFace(QPainter& p, const FaceKey& key) const {
  const TzmTheme& theme = KitTheme::current();
  const QRect rect(QPoint(0, 0), key.size);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(area, kRadius, kRadius);
  p.save();
  p.setClipPath(clip);
  p.fillRect(rect, theme.color(ColorRole::surfaceContainerHighest));
  const QString& kind = key.kind;
  if (kind == QLatin1String("thumbnail")) {
    // Cropped to fill the tile.
    const QSizeF logical = QSizeF(_decoded.size()) / _decoded.devicePixelRatio();
    // A picture of 160 x 120 in a tile of 120 x 120 keeps its size and starts at x = -20, so the
    // clip cuts 20 from each side. A smaller one is enlarged until both sides are covered.
    const QSizeF cover = logical.scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((rect.width() - cover.width()) / 2, (rect.height() - cover.height()) / 2,
                        cover.width(), cover.height());
    p.drawImage(target, _decoded);
  } else if (kind == QLatin1String("broken") || kind == QLatin1String("icon")) {
    const bool broken = kind == QLatin1String("broken");
    const QPixmap icon =
        KitIcons::tinted(broken ? MaterialGlyph::brokenImage : MaterialGlyph::image, 28,
                         theme.color(broken ? ColorRole::error : ColorRole::outline));
    p.drawPixmap(rect.center() - QPoint(14, 14), icon);
  }
  if (!key.complete) {
    // Darkens what lies below to about half, so the white marks stand out. A transfer under way
    // has no branch here, as its spinner is a child widget on top.
    p.fillRect(rect, QColor(0, 0, 0, 128));
    const QString& mark = key.mark;
    if (mark == QLatin1String("clock")) {
      p.drawPixmap(rect.center() - QPoint(14, 14),
                   KitIcons::tinted(MaterialGlyph::accessTime, 28, Qt::white));
    } else if (mark == QLatin1String("error")) {
      p.drawPixmap(rect.center() - QPoint(14, 14),
                   KitIcons::tinted(MaterialGlyph::error, 28, theme.color(ColorRole::error)));
    } else if (mark == QLatin1String("expired")) {
      // Raised 10 pixels more than the other icons to make room for the word below it.
      p.drawPixmap(rect.center() - QPoint(14, 24),
                   KitIcons::tinted(MaterialGlyph::schedule, 28, Qt::white));
      QFont f = font();
      f.setPixelSize(11);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRect(0, rect.center().y() + 6, rect.width(), 16), Qt::AlignCenter,
                 QStringLiteral("Expired"));
    }
  }
  // Drops the clip before the border is drawn, as it would cut into the line's outer edge.
  p.restore();
  QColor faint = theme.color(ColorRole::outline);
  faint.setAlphaF(0.3f);
  p.setPen(QPen(key.error ? theme.color(ColorRole::error) : faint, key.error ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  // Half the pen's width, 1 for the line of 2 and 0.5 for the line of 1, so the border lies fully
  // inside the tile.
  const qreal inset = key.error ? 1 : 0.5;
  p.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}

void ChatAttachmentThumbnailW::mousePressEvent(QMouseEvent* event) {
  // Taken here so the release comes here too, not to the message row.
  if (event->button() == Qt::LeftButton && _complete()) {
    event->accept();
    return;
  }
  // The base class ignores the press, so on an incomplete tile it goes on to the parent.
  QWidget::mousePressEvent(event);
}

// A release outside the tile cancels the tap. The status is checked again because it may have
// changed since the press.
void ChatAttachmentThumbnailW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) ||
      !_complete()) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  _openViewer();
}

void ChatAttachmentThumbnailW::_openViewer() {
  // The viewer needs a channel, which a tile can lack.
  if (!_complete() || !_channel) return;
  AttachmentViewerW::show(this, _channel, _attachments, _index);
}

void ChatAttachmentThumbnailW::_showThumbnailErrorInfo() {
  // A file without an extension is named by its MIME type.
  showThumbnailUnavailableDialog(this, _attachment->fileExtension().value_or(_attachment->mimeType),
                                 kMissingHint);
}

// Writes a temporary file, then lets the user choose what to do with it. The busy flag keeps a
// second tap from starting another export and stays set until the choice is dealt with.
QCoro::Task<> ChatAttachmentThumbnailW::_onExportTap() {
  if (_exporting || !_complete() || !_channel || !_exportCallback) co_return;
  QPointer<ChatAttachmentThumbnailW> self(this);
  const std::shared_ptr<AttachmentMeta> meta = _attachment;
  _exporting = true;
  _refreshChildren();
  const std::optional<QString> path =
      co_await AttachmentSingleExport::exportToTemp(Twin::tile, _channel, meta);
  // Without a path there is nothing to choose for, and the tile just becomes ready again.
  if (path) {
    if (!self) {
      // The tile went while the file was written, so nobody is left to take it over and it is
      // deleted here.
      AttachmentSingleExport::_deleteTempFile(Twin::tile, *path);
      co_return;
    }
    co_await AttachmentSingleExport::chooseAndAct(Twin::tile, QPointer<QWidget>(this), meta, *path,
                                                  _exportCallback);
  }
  // The tile can also go during the choice, so it is checked once more before the flag is cleared.
  if (!self) co_return;
  self->_exporting = false;
  self->_refreshChildren();
}

}  // namespace tzm
