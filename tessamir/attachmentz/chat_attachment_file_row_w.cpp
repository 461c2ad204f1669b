/*
 * Shows one chat attachment as a row with title, size, status and, for text files, a short
 * preview, and lets a completed file be opened or shared. State changes end in _refresh, which
 * sets texts, colours and visibility and then runs resizeEvent to place the children by hand. The
 * preview bytes come asynchronously from the worker bridge. A tap on the row and a tap on the
 * share button both go through _tempCopy, which exports a temporary copy, and then to the default
 * program or the chooser. Each coroutine holds a QPointer to the row, since the row may be
 * destroyed while it waits.
 */
#include "tessamir/attachmentz/chat_attachment_file_row_w.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_file_rules.h"
#include "tessamir/attachmentz/attachment_labels.h"
#include "tessamir/attachmentz/attachment_single_export.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/attachmentz/attachment_type_chip_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

using Twin = AttachmentSingleExport::Twin;

// heightForWidth and resizeEvent both build on these pixel values, so a change here moves the
// reported height and the real layout together.
constexpr int kPad = 10;
constexpr int kIcon = 20;
constexpr int kGap = 6;
constexpr int kButton = 28;

// The transparent background lets the rounded fill drawn in paintEvent show through behind the
// text.
void styleLabel(QLabel* label, const QFont& font, const QColor& color) {
  label->setFont(font);
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; }").arg(cssRgba(color)));
}

}  // namespace

// _sizeBottom, _share and _shareSpinner take _second as their parent, and members are initialised
// in declaration order, so the class must declare _second before them.
ChatAttachmentFileRowW::ChatAttachmentFileRowW(std::shared_ptr<AttachmentMeta> attachment,
                                               std::shared_ptr<MsgDataUI> message,
                                               std::shared_ptr<ChannelStateUI> channel,
                                               rowoptions::ShowAttachmentExport exportCallback,
                                               QWidget* parent)
    : QWidget(parent),
      _attachment(std::move(attachment)),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _exportCallback(std::move(exportCallback)),
      _icon(new QLabel(this)),
      _title(new ElidedLabel(QString(), this)),
      _sizeTop(new QLabel(this)),
      _statusIcon(new QLabel(this)),
      _statusSpinner(new ChatSpinnerW(16, this)),
      _preview(new QLabel(this)),
      _second(new QWidget(this)),
      _secondLayout(nullptr),
      _sizeBottom(new QLabel(_second)),
      _share(new QToolButton(_second)),
      _shareSpinner(new ChatSpinnerW(20, _second)) {
  // Titles and previews carry text from the file, and plain format keeps QLabel from reading any
  // of it as markup. The cast gives the list a single element type.
  for (QLabel* l : {static_cast<QLabel*>(_title), _sizeTop, _preview, _sizeBottom}) {
    l->setTextFormat(Qt::PlainText);
  }
  _preview->setWordWrap(true);
  _share->setAutoRaise(true);
  _share->setCursor(Qt::PointingHandCursor);
  _share->setToolTip(QStringLiteral("Share"));
  _share->setFixedSize(kButton, kButton);
  connect(_share, &QToolButton::clicked, this, [this] { _onShareTap(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The first refresh sets up the look without a preview; if a load then starts, it refreshes
  // again for its loading text and its result.
  _refresh();
  _loadTextPreview();
}

// Gates the preview load, opening, sharing and the choice between the two layouts.
bool ChatAttachmentFileRowW::_complete() const {
  return attachmentStatusFromIndex(_attachment->status) == AttachmentStatus::complete;
}

// An update to the same file, such as a new status, keeps the preview already loaded; only a
// different fileCuid drops it. If a load for the earlier file is still running, the call here
// returns at once and that load starts the new one when it ends.
void ChatAttachmentFileRowW::setAttachment(std::shared_ptr<AttachmentMeta> attachment) {
  const bool otherFile = attachment->fileCuid != _attachment->fileCuid;
  _attachment = std::move(attachment);
  if (otherFile) {
    _previewText.reset();
    _previewError.reset();
    _loadTextPreview();
  }
  _refresh();
}

QString ChatAttachmentFileRowW::titleText() const {
  return attachmentTitle(*_attachment);
}

// The mark picks what _refresh shows at the right edge. Empty means complete, where neither status
// icon nor spinner is shown.
QString ChatAttachmentFileRowW::statusMark() const {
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

// The order matters: loading wins over an old error, and an error over text. An empty result,
// given for files that are not text, hides the preview label, while a text file with nothing to
// show gets kNoPreview.
QString ChatAttachmentFileRowW::previewShown() const {
  if (!_attachment->isText()) return {};
  if (_previewLoading) return kPreviewLoading;
  if (_previewError) return *_previewError;
  if (_previewText && !_previewText->isEmpty()) return *_previewText;
  return kNoPreview;
}

void ChatAttachmentFileRowW::_refresh() {
  const TzmTheme& theme = KitTheme::current();
  const bool complete = _complete();
  const QColor onSurface = theme.color(ColorRole::onSurface);
  const QColor outline = theme.color(ColorRole::outline);
  _icon->setPixmap(
      KitIcons::tinted(_iconForAttachment(*_attachment), kIcon, theme.color(ColorRole::primary)));
  _icon->setFixedSize(kIcon, kIcon);
  _title->setFullText(titleText());
  styleLabel(_title, theme.font(KitLabels::bold(theme.textTheme.bodyMedium, 600)), onSurface);
  const QFont small = KitLabels::pixelFont(12);
  const QString size = _formatBytes(_attachment->sizeBytes);
  _sizeTop->setText(size);
  styleLabel(_sizeTop, small, outline);
  // The size has two labels: this one sits under the title until the file is complete, then the
  // one inside _second takes over.
  _sizeTop->setVisible(!complete);
  _sizeBottom->setText(size);
  styleLabel(_sizeBottom, small, outline);

  const QString mark = statusMark();
  _statusSpinner->setVisible(mark == QLatin1String("spinner"));
  _statusIcon->setVisible(!mark.isEmpty() && mark != QLatin1String("spinner"));
  if (mark == QLatin1String("clock")) {
    _statusIcon->setPixmap(KitIcons::tinted(MaterialGlyph::accessTime, 18, outline));
  } else if (mark == QLatin1String("error")) {
    _statusIcon->setPixmap(
        KitIcons::tinted(MaterialGlyph::error, 18, theme.color(ColorRole::error)));
  } else if (mark == QLatin1String("expired")) {
    _statusIcon->setPixmap(KitIcons::tinted(MaterialGlyph::timerOff, 18, outline));
  }
  _statusIcon->setFixedSize(18, 18);

  const QString shown = previewShown();
  // Only visibility and style are set here. The text depends on the width, so resizeEvent fills it
  // in, and it needs the font set below to measure the lines.
  _preview->setVisible(!shown.isEmpty());
  styleLabel(_preview, KitLabels::pixelFont(12),
             _previewError && !_previewLoading ? theme.color(ColorRole::error)
                                               : theme.color(ColorRole::onSurfaceVariant));

  _second->setVisible(complete);
  const std::optional<QString> extension = _attachment->fileExtension();
  // The chip is rebuilt only when the extension changes or goes away, so ordinary refreshes keep
  // the same widget.
  if (_chip && (!extension || _chip->label() != *extension)) {
    delete _chip;
    _chip = nullptr;
  }
  if (extension && !_chip) {
    _chip = new AttachmentTypeChipW(*extension, false, _second);
    // A child created after its parent is already on screen stays hidden until shown explicitly.
    _chip->show();
  }
  _share->setIcon(
      QIcon(KitIcons::tinted(MaterialGlyph::share, 18, theme.color(ColorRole::primary))));
  _share->setIconSize(QSize(18, 18));
  _share->setVisible(!_exporting);
  _shareSpinner->setVisible(_exporting);
  setCursor(complete ? Qt::PointingHandCursor : Qt::ArrowCursor);
  updateGeometry();
  // A refresh may change what is visible without changing the row's size, in which case Qt sends
  // no resize. The handler ignores its event argument, so null is fine.
  resizeEvent(nullptr);
  update();
}

QString ChatAttachmentFileRowW::_elidedPreview(int width) const {
  const QString text = previewShown();
  if (text.isEmpty() || width < 1) return text;
  // Lines as the label wraps them; the sixth ends in an ellipsis when more would follow.
  const QFontMetrics metrics(_preview->font());
  QTextLayout layout(text, _preview->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QString out;
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
    const QString piece = text.mid(line.textStart(), line.textLength());
    if (lines == kPreviewLines) {
      const bool more = line.textStart() + line.textLength() < text.size();
      // The ellipsis is appended before eliding because a last line that fits the width would
      // otherwise come back unchanged, with no sign that text was cut.
      out += more ? metrics.elidedText(piece + QStringLiteral("…"), Qt::ElideRight, width) : piece;
      break;
    }
    out += piece;
  }
  layout.endLayout();
  return out;
}

// Must add up the same parts as resizeEvent, or the row is cut off or left with a gap. For a
// complete file without preview and a title no taller than 20: 10 + 20 + 6 + 28 + 10 = 74.
int ChatAttachmentFileRowW::heightForWidth(int width) const {
  int y = kPad + std::max(kIcon, _title->sizeHint().height());
  if (!_complete()) y += _sizeTop->sizeHint().height();
  // isVisibleTo ignores whether the row itself is shown yet, so the height is right before the
  // first show.
  if (_preview->isVisibleTo(this)) {
    const int w = std::max(1, width - 2 * kPad);
    // A separate label measures the text for the asked width, leaving the displayed text, cut for
    // the current width, alone.
    QLabel probe;
    probe.setFont(_preview->font());
    probe.setWordWrap(true);
    probe.setText(_elidedPreview(w));
    y += kGap + probe.heightForWidth(w);
  }
  if (_complete()) y += kGap + kButton;
  return y + kPad;
}

QSize ChatAttachmentFileRowW::sizeHint() const {
  // Before the row has a width, 300 stands in so that the height can still be computed.
  const int w = width() > 0 ? width() : 300;
  return {w, heightForWidth(w)};
}

void ChatAttachmentFileRowW::resizeEvent(QResizeEvent*) {
  const int w = width();
  const bool complete = _complete();
  const int titleH = std::max(kIcon, _title->sizeHint().height());
  _icon->move(kPad, kPad + (titleH - kIcon) / 2);
  // The 22 pixels hold the 18 pixel status icon and a gap of 4. At width 300 the title ends at 268
  // and the icon spans 272 to 290.
  const int right = w - kPad - (complete ? 0 : 22);
  _title->setGeometry(kPad + kIndent, kPad, std::max(0, right - kPad - kIndent), titleH);
  int y = kPad + titleH;
  if (!complete) {
    const int h = _sizeTop->sizeHint().height();
    _sizeTop->setGeometry(kPad + kIndent, y, std::max(0, right - kPad - kIndent), h);
    _statusIcon->move(w - kPad - 18, kPad + (titleH - 18) / 2);
    _statusSpinner->move(w - kPad - 16, kPad + (titleH - 16) / 2);
    y += h;
  }
  if (_preview->isVisibleTo(this)) {
    const int pw = std::max(1, w - 2 * kPad);
    _preview->setText(_elidedPreview(pw));
    const int h = _preview->heightForWidth(pw);
    _preview->setGeometry(kPad, y + kGap, pw, h);
    y += kGap + h;
  }
  if (complete) {
    _second->setGeometry(kPad + kIndent, y + kGap, std::max(0, w - 2 * kPad - kIndent), kButton);
    const int sh = _sizeBottom->sizeHint().height();
    _sizeBottom->setGeometry(0, (kButton - sh) / 2, _sizeBottom->sizeHint().width(), sh);
    int x = _sizeBottom->sizeHint().width() + 8;
    if (_chip) {
      const QSize cs = _chip->sizeHint();
      _chip->setGeometry(x, (kButton - cs.height()) / 2, cs.width(), cs.height());
    }
    _share->move(_second->width() - kButton, 0);
    // An offset of 4 centres the 20 pixel spinner in the 28 pixel place of the share button it
    // replaces.
    _shareSpinner->move(_second->width() - kButton + 4, 4);
  }
}

void ChatAttachmentFileRowW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool error = attachmentStatusFromIndex(_attachment->status) == AttachmentStatus::error;
  QColor faint = theme.color(ColorRole::outline);
  faint.setAlphaF(0.3f);
  // The rectangle below is inset by half the pen width, 0.75 for an error, so the whole stroke
  // falls inside the widget instead of being clipped at its edge.
  const qreal pen = error ? 1.5 : 1.0;
  p.setPen(QPen(error ? theme.color(ColorRole::error) : faint, pen));
  QColor fill = theme.color(ColorRole::surface);
  fill.setAlphaF(0.35f);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), kRadius,
                    kRadius);
}

void ChatAttachmentFileRowW::mousePressEvent(QMouseEvent* event) {
  // Taken here so the release comes here too, not to the message row.
  if (event->button() == Qt::LeftButton && _complete()) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ChatAttachmentFileRowW::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the tap. The status is checked again because it may have
  // changed since the press.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) ||
      !_complete()) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  _onTap();
}

QCoro::Task<> ChatAttachmentFileRowW::_loadTextPreview() {
  if (!_attachment->isText()) co_return;
  // Only one load runs at a time, and a preview already held is not fetched again.
  if (_previewText || _previewLoading || !_complete() || !_channel) co_return;
  QPointer<ChatAttachmentFileRowW> self(this);
  // Kept so that the result can be matched with the file the row shows once the wait is over.
  const QString fileCuid = _attachment->fileCuid;
  _previewLoading = true;
  _refresh();
  std::optional<QString> preview;
  std::optional<QString> error;
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    // Thrown so that a missing worker takes the same path as a failed load: logged, then shown as
    // unavailable.
    if (!proc) throw std::runtime_error("no worker");
    const std::optional<QByteArray> bytes =
        co_await proc->loadAttachmentFile(_channel->dbid, fileCuid);
    if (!bytes || bytes->isEmpty()) {
      error = kPreviewUnavailable;
    } else {
      preview = filerules::textPreview(*bytes);
    }
  } catch (const std::exception& e) {
    // The file's content never reaches the log; the error names no content either.
    Zlog::log()->warning(QStringLiteral("[FILE-ROW] Preview failed: ") + errorText(e));
    error = kPreviewUnavailable;
  }
  // From here on members are reached through self only, as the row may have gone during the wait.
  if (!self) co_return;
  // Cleared before the check below, since the new load would otherwise return at once. Example: A
  // is loading when setAttachment brings B; B's own call returns early, A's bytes then arrive, are
  // dropped, and B's load begins.
  self->_previewLoading = false;
  // Another file took the row meanwhile: its own load decides.
  if (self->_attachment->fileCuid != fileCuid) {
    self->_loadTextPreview();
    co_return;
  }
  self->_previewText = preview;
  self->_previewError = error;
  self->_refresh();
}

QCoro::Task<std::optional<QString>> ChatAttachmentFileRowW::_tempCopy(
    QPointer<ChatAttachmentFileRowW> self) {
  // _exporting also blocks a second export while one runs, whether it comes from the row or the
  // share button; the caller gets nullopt and stops quietly.
  if (!self || self->_exporting || !self->_complete()) co_return std::nullopt;
  const std::shared_ptr<AttachmentMeta> meta = self->_attachment;
  self->_exporting = true;
  self->_refresh();
  const std::optional<QString> path =
      co_await AttachmentSingleExport::exportToTemp(Twin::row, self->_channel, meta);
  if (!self) {
    // With the row gone no caller will use the path, so the temporary file is removed here.
    if (path) AttachmentSingleExport::_deleteTempFile(Twin::row, *path);
    co_return std::nullopt;
  }
  self->_exporting = false;
  self->_refresh();
  if (!path) GlobalUIAlert::showError(QStringLiteral("Failed to export file"));
  co_return path;
}

QCoro::Task<> ChatAttachmentFileRowW::_onShareTap() {
  QPointer<ChatAttachmentFileRowW> self(this);
  // Taken before the wait, so the chooser gets the details of the file that was exported even if
  // setAttachment swaps it meanwhile.
  const std::shared_ptr<AttachmentMeta> meta = _attachment;
  const std::optional<QString> path = co_await _tempCopy(self);
  if (!path) co_return;
  co_await AttachmentSingleExport::chooseAndAct(Twin::row, QPointer<QWidget>(self.data()), meta,
                                                *path, self->_exportCallback);
}

QCoro::Task<> ChatAttachmentFileRowW::_onTap() {
  QPointer<ChatAttachmentFileRowW> self(this);
  const std::shared_ptr<AttachmentMeta> meta = _attachment;
  const std::optional<QString> path = co_await _tempCopy(self);
  if (!path) co_return;
  // The copy is the person's alone and never runnable; programs and scripts go to the chooser.
  QFile::setPermissions(*path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // Stays false both when the type may not be opened and when opening fails, so either case falls
  // through to the chooser below.
  bool opened = false;
  if (filerules::mayOpenWithDefaultProgram(meta->originalName, meta->mimeType)) {
    opened = AttachmentSingleExport::openWithDefaultProgram(*path);
  } else {
    Zlog::log()->info(QStringLiteral("[FILE-ROW] Not opening a runnable file: ") +
                      peerTextForLog(meta->originalName));
  }
  if (opened) {
    // The other program may still be reading the file, so its removal is scheduled instead of done
    // at once.
    AttachmentSingleExport::_scheduleTempCleanup(Twin::row, *path);
    co_return;
  }
  co_await AttachmentSingleExport::chooseAndAct(Twin::row, QPointer<QWidget>(self.data()), meta,
                                                *path, self->_exportCallback);
}

}  // namespace tzm
