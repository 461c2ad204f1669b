/*
 * Shows one attachment transfer by deriving a single view from the items' stored statuses and the
 * channel's progress entry, then copying that view into the widgets. App state notifications lead
 * to a full pass that refreshes header, buttons and file rows, and the first pass to find every
 * file complete arms a delayed close. File rows are built once and then changed in place, unless
 * the theme or their number changes. The attachment list is shared with the caller, and Retry
 * writes to it before the caller's handler runs. The other buttons call handlers given at
 * construction.
 */
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"

namespace tzm {

namespace {

// Sets both text roles, so one helper serves labels, which paint with WindowText, and buttons,
// which paint with ButtonText. It edits a copy of the widget's own palette, which leaves its other
// roles as they were.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

// The colour is looked up at each call and not kept, so a redraw after a theme change picks up the
// new one. The plain tone leaves the switch and shares the final return.
QColor toneColor(TransferView::Tone tone) {
  switch (tone) {
    case TransferView::Tone::primary:
      return KitTheme::color(ColorRole::primary);
    case TransferView::Tone::error:
      return KitTheme::color(ColorRole::error);
    case TransferView::Tone::plain:
      break;
  }
  return KitTheme::color(ColorRole::onSurface);
}

// A file's share as a small ring.
class FractionRing : public QWidget {
 public:
  FractionRing(double fraction, QWidget* parent) : QWidget(parent), _fraction(fraction) {
    setFixedSize(20, 20);
  }

  // An equal fraction asks for no repaint, which matters because pushes arrive often and many of
  // them leave a given file's share unchanged.
  void setFraction(double fraction) {
    if (fraction == _fraction) return;
    _fraction = fraction;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen is centred on the outline, so 1 px of it falls outside the circle. The inset of
    // 2 px turns the 20 px widget into a 16 px circle whose stroke is not cut off at the edges.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = KitTheme::color(ColorRole::outline);
    track.setAlphaF(0.3);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(KitTheme::color(ColorRole::primary), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The start
    // of 90 * 16 is therefore the top, and the negative span runs clockwise: a fraction of 0.75
    // gives -4320, three quarters of the circle.
    painter.drawArc(ring, 90 * 16, -static_cast<int>(_fraction * 360 * 16));
  }

 private:
  double _fraction;
};

// Holds a colour role and not a colour, so the theme is asked only when the icon is drawn.
struct StatusLook {
  MaterialGlyph glyph;
  ColorRole color;
};

// The direction matters only while a file is transferring. The return after the switch gives a
// value outside the enum the same look as a pending file.
StatusLook statusLook(AttachmentStatus status, bool isDownload) {
  switch (status) {
    case AttachmentStatus::pending:
      return {MaterialGlyph::schedule, ColorRole::outline};
    case AttachmentStatus::transferring:
      return {isDownload ? MaterialGlyph::cloudDownload : MaterialGlyph::cloudUpload,
              ColorRole::primary};
    case AttachmentStatus::complete:
      return {MaterialGlyph::checkCircle, ColorRole::primary};
    case AttachmentStatus::error:
      return {MaterialGlyph::error, ColorRole::error};
    case AttachmentStatus::expired:
      return {MaterialGlyph::accessTime, ColorRole::outline};
  }
  return {MaterialGlyph::schedule, ColorRole::outline};
}

}  // namespace

// A null attachment list is replaced by an empty one, because the other methods dereference
// _attachments without a check. The widgets are all created before the first _redraw, which
// touches each part of the sheet. The handlers may be empty, so they are tested where they are
// called.
AttachmentProgressSheetW::AttachmentProgressSheetW(std::shared_ptr<ChannelStateUI> channel,
                                                   std::shared_ptr<MsgDataAttachments> attachments,
                                                   std::optional<QString> transferKey, bool isOwn,
                                                   std::function<void()> cancelTransfer,
                                                   std::function<void()> retry,
                                                   std::function<void()> deleteMessage,
                                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channel)),
      _attachments(attachments ? std::move(attachments) : std::make_shared<MsgDataAttachments>()),
      _transferKey(std::move(transferKey)),
      _isOwn(isOwn),
      _cancelTransfer(std::move(cancelTransfer)),
      _retryTransfer(std::move(retry)),
      _deleteMessage(std::move(deleteMessage)),
      _closeHandler(std::move(close)),
      _actionText(isOwn ? QStringLiteral("Send") : QStringLiteral("Receive")) {
  setObjectName(QStringLiteral("attachment-progress"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);

  _icon = new QLabel(this);
  _icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(_icon);
  _title = KitLabels::plain(QString(), this, false);
  _title->setObjectName(QStringLiteral("progress-title"));
  _title->setAlignment(Qt::AlignCenter);
  _title->setFont(KitLabels::pixelFont(18, true));
  layout->addWidget(_title);
  _percent = KitLabels::plain(QString(), this, false);
  _percent->setObjectName(QStringLiteral("progress-percent"));
  _percent->setAlignment(Qt::AlignCenter);
  _percent->setFont(KitLabels::pixelFont(14, true));
  layout->addWidget(_percent);
  _bar = new QProgressBar(this);
  _bar->setObjectName(QStringLiteral("progress-bar"));
  _bar->setTextVisible(false);
  _bar->setFixedHeight(6);
  layout->addWidget(_bar);
  _status = KitLabels::plain(QString(), this, false);
  _status->setObjectName(QStringLiteral("progress-status"));
  _status->setAlignment(Qt::AlignCenter);
  _status->setWordWrap(true);
  layout->addWidget(_status);

  _scroll = new QScrollArea(this);
  // The rows widget follows the width of the viewport. With the horizontal bar switched off as
  // well, the list scrolls only up and down.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rows = new QWidget(_scroll);
  _rowsLayout = new QVBoxLayout(_rows);
  _rowsLayout->setContentsMargins(0, 0, 0, 0);
  _rowsLayout->setSpacing(0);
  _scroll->setWidget(_rows);
  layout->addWidget(_scroll, 1);

  // Retry and Delete Message sit in a widget of their own, so that hiding it removes the whole row
  // from the layout when neither button applies.
  _failureRow = new QWidget(this);
  auto* failure = new QHBoxLayout(_failureRow);
  failure->setContentsMargins(0, 0, 0, 0);
  failure->setSpacing(12);
  _retry = new QPushButton(KitIcons::glyph(MaterialGlyph::refresh), QStringLiteral("Retry"),
                           _failureRow);
  _retry->setObjectName(QStringLiteral("retry"));
  _delete = new QPushButton(KitIcons::glyph(MaterialGlyph::deleteForever),
                            QStringLiteral("Delete Message"), _failureRow);
  _delete->setObjectName(QStringLiteral("delete-message"));
  failure->addWidget(_retry, 1);
  failure->addWidget(_delete, 1);
  layout->addWidget(_failureRow);

  auto* mainRow = new QHBoxLayout();
  mainRow->setSpacing(12);
  _cancel = new QPushButton(KitIcons::close(), QStringLiteral("Cancel Transfer"), this);
  _cancel->setObjectName(QStringLiteral("cancel-transfer"));
  _main = new QPushButton(this);
  _main->setObjectName(QStringLiteral("done"));
  mainRow->addWidget(_cancel, 1);
  mainRow->addWidget(_main, 1);
  layout->addLayout(mainRow);

  connect(_retry, &QPushButton::clicked, this, [this] { _resetForRetry(); });
  connect(_delete, &QPushButton::clicked, this, [this] {
    // The handler may destroy this sheet and with it the member that stores the callable. The
    // local copy keeps the running callable alive until it returns; the other buttons do the same.
    auto handler = _deleteMessage;
    if (handler) handler();
  });
  connect(_cancel, &QPushButton::clicked, this, [this] {
    auto handler = _cancelTransfer;
    if (handler) handler();
  });
  connect(_main, &QPushButton::clicked, this, [this] { _close(); });

  // Colours are set from the theme: a new theme redraws.
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] {
    // Dividers and size labels get their colours only when a row is built, and _updateRows
    // recolours a row only when its status changes. Marking the rows stale forces a rebuild,
    // without which they would keep the old theme's colours.
    _rowsStale = true;
    _redraw();
  });
  // Without an app state there is nothing to follow, and the sheet shows what it finds at
  // construction. Passing this as the context ends the connection when the sheet is destroyed.
  if (AppState::exists() && AppState::instance().appStateNotify) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            [this] { _onProgressUpdate(); });
  }
  // _rowsStale starts out true, so this first pass builds the file rows.
  _redraw();
}

// Yields nothing without a channel or with a missing or empty key. The view then rests on the
// statuses stored in the items, and its direction on _isOwn.
std::optional<AttachmentTransferProgress> AttachmentProgressSheetW::_entry() const {
  if (!_channel || !_transferKey || _transferKey->isEmpty()) return std::nullopt;
  return _channel->getAttachmentTransferProgress(*_transferKey);
}

// Reads _view and not the labels, so the result is as recent as the last _redraw. A size of zero
// or less is left out, and a percentage appears only for a transferring file with a known share,
// as in "b.jpg | 200 B | Sending | 75%".
QStringList AttachmentProgressSheetW::rowTexts() const {
  QStringList texts;
  const auto& items = _attachments->items;
  for (qsizetype k = 0; k < items.size() && k < _view.files.size(); ++k) {
    const VirtualFileStatus& file = _view.files[k];
    // A null item still yields an entry, with an empty name, so that positions here keep matching
    // those in _view.files.
    QStringList parts{items[k] ? items[k]->originalName : QString()};
    if (items[k] && items[k]->sizeBytes > 0) parts << _formatBytes(items[k]->sizeBytes);
    parts << fileStatusLabel(file.status, _view.isDownload);
    if (file.status == AttachmentStatus::transferring && file.fraction) {
      parts << QString::number(std::lround(*file.fraction * 100)) + QStringLiteral("%");
    }
    texts << parts.join(QStringLiteral(" | "));
  }
  return texts;
}

// _view is replaced before anything else, since the remaining steps and the row methods read from
// it. Nothing here depends on the previous view, so the pass can be repeated at any time.
void AttachmentProgressSheetW::_redraw() {
  _view = describeTransfer(_attachments->items, _entry(), _isOwn, _actionText);
  const TransferView& v = _view;
  _icon->setVisible(v.icon != TransferView::Icon::none);
  if (v.icon == TransferView::Icon::failure) {
    _icon->setPixmap(
        KitIcons::tinted(MaterialGlyph::warning, 40, KitTheme::color(ColorRole::error)));
  } else if (v.icon == TransferView::Icon::success) {
    _icon->setPixmap(
        KitIcons::tinted(MaterialGlyph::checkCircle, 40, KitTheme::color(ColorRole::primary)));
  }
  _title->setText(v.title);
  setTextColor(_title, toneColor(v.titleTone));
  _percent->setText(v.percent);
  _percent->setVisible(!v.percent.isEmpty());
  _bar->setVisible(v.bar != TransferView::Bar::none);
  if (v.bar == TransferView::Bar::indeterminate) {
    // An empty range puts QProgressBar into its busy state, which shows activity without a value.
    _bar->setRange(0, 0);
  } else {
    // A real range ends the busy state. The bar counts in thousandths, so a barValue of 0.25
    // becomes 250 and small steps still move it.
    _bar->setRange(0, 1000);
    _bar->setValue(static_cast<int>(std::lround(v.barValue * 1000)));
  }
  QPalette barPalette = _bar->palette();
  barPalette.setColor(QPalette::Highlight, toneColor(v.barTone));
  _bar->setPalette(barPalette);
  _status->setText(v.statusLine);
  setTextColor(_status, toneColor(v.statusTone));

  _failureRow->setVisible(v.showRetry || v.showDelete);
  _retry->setVisible(v.showRetry);
  _delete->setVisible(v.showDelete);
  _cancel->setVisible(v.showCancel);
  _main->setText(v.mainIsDone ? QStringLiteral("Done") : QStringLiteral("Close"));
  _main->setIcon(v.mainIsDone ? KitIcons::check() : QIcon());
  // The count is compared with the same minimum that bounds the loop in _rebuildRows. With any
  // other bound a list shorter or longer than the view would never match, and each push would
  // rebuild all rows.
  if (_rowsStale || _fileRows.size() != std::min(_attachments->items.size(), _view.files.size())) {
    _rebuildRows();
  } else {
    _updateRows();
  }
  _applyColors();
}

void AttachmentProgressSheetW::_rebuildRows() {
  // A layout item does not own its widget, so both are deleted. The stretch at the end has no
  // widget, and deleting the null pointer does nothing.
  while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These entries hold raw pointers to the labels just deleted, so they must go before anything
  // reads them.
  _fileRows.clear();
  _rowsStale = false;
  const auto& items = _attachments->items;
  for (qsizetype k = 0; k < items.size() && k < _view.files.size(); ++k) {
    if (k > 0) {
      auto* divider = new QFrame(_rows);
      divider->setFrameShape(QFrame::HLine);
      divider->setFixedHeight(1);
      QPalette palette = divider->palette();
      palette.setColor(QPalette::WindowText, KitTheme::color(ColorRole::outlineVariant));
      divider->setPalette(palette);
      _rowsLayout->addWidget(divider);
    }
    // Its shown status starts empty, which makes the _updateRows call below fill in icon and label
    // for every new row.
    FileRow fileRow;
    auto* row = new QWidget(_rows);
    row->setObjectName(QStringLiteral("file-row"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 8, 4, 8);
    h->setSpacing(10);
    fileRow.icon = new QLabel(row);
    h->addWidget(fileRow.icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new ElidedLabel(items[k] ? items[k]->originalName : QString(), row);
    name->setFont(KitLabels::pixelFont(14));
    texts->addWidget(name);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    // The size is written once here and is not touched by later pushes, unlike the labels kept in
    // fileRow.
    if (items[k] && items[k]->sizeBytes > 0) {
      auto* size = KitLabels::plain(_formatBytes(items[k]->sizeBytes), row, false);
      size->setFont(KitLabels::pixelFont(12));
      setTextColor(size, KitTheme::color(ColorRole::onSurfaceVariant));
      line->addWidget(size);
    }
    fileRow.status = KitLabels::plain(QString(), row, false);
    fileRow.status->setFont(KitLabels::pixelFont(12));
    line->addWidget(fileRow.status);
    fileRow.percent = KitLabels::plain(QString(), row, false);
    fileRow.percent->setFont(KitLabels::pixelFont(12));
    fileRow.percent->hide();
    line->addWidget(fileRow.percent);
    line->addStretch(1);
    texts->addLayout(line);
    h->addLayout(texts, 1);
    fileRow.ring = new FractionRing(0, row);
    fileRow.ring->hide();
    h->addWidget(fileRow.ring);
    fileRow.spinner = new ChatSpinnerW(20, row);
    fileRow.spinner->hide();
    h->addWidget(fileRow.spinner);
    _rowsLayout->addWidget(row);
    _fileRows.append(fileRow);
  }
  // The stretch takes up spare height, keeping a short list at the top of the scroll area.
  _rowsLayout->addStretch(1);
  // The labels are filled first because _fitRowsHeight measures the rows' size hint.
  _updateRows();
  _fitRowsHeight();
}

// Tinting the icon and setting the status text happen only when a file's status differs from the
// one last shown. The percentage and ring are refreshed on each call, as they move while the
// status stays the same.
void AttachmentProgressSheetW::_updateRows() {
  bool changed = false;
  for (qsizetype k = 0; k < _fileRows.size() && k < _view.files.size(); ++k) {
    FileRow& row = _fileRows[k];
    const VirtualFileStatus& file = _view.files[k];
    const bool transferring = file.status == AttachmentStatus::transferring;
    // An empty optional is unequal to every status, so a fresh row always takes this branch.
    if (row.shown != file.status) {
      changed = true;
      row.shown = file.status;
      const StatusLook look = statusLook(file.status, _view.isDownload);
      row.icon->setPixmap(KitIcons::tinted(look.glyph, 22, KitTheme::color(look.color)));
      row.status->setText(fileStatusLabel(file.status, _view.isDownload));
      if (file.status == AttachmentStatus::error) {
        setTextColor(row.status, KitTheme::color(ColorRole::error));
      } else if (file.status == AttachmentStatus::complete) {
        setTextColor(row.status, KitTheme::color(ColorRole::primary));
      } else {
        setTextColor(row.status, KitTheme::color(ColorRole::onSurfaceVariant));
      }
    }
    // A transferring file with a known share shows percentage and ring, one without it shows the
    // spinner, and any other status shows none of the three. A share of 300/700 is rounded to
    // "43%".
    const bool share = transferring && file.fraction.has_value();
    if (share) {
      row.percent->setText(QString::number(std::lround(*file.fraction * 100)) +
                           QStringLiteral("%"));
      // The cast holds because _rebuildRows is the only place that sets ring, and it creates a
      // FractionRing. The header knows just QWidget, as the class is local to this source file.
      static_cast<FractionRing*>(row.ring)->setFraction(*file.fraction);
    }
    row.percent->setVisible(share);
    row.ring->setVisible(share);
    row.spinner->setVisible(transferring && !share);
  }
  if (changed) _fitRowsHeight();
}

// The minimum makes room for the rows as far as the limit allows. In a window 600 px high the
// limit is 240: rows needing 90 px get a minimum of 90, rows needing 500 px get 240 and scroll.
// The floor of 60 applies to both bounds, so the minimum cannot exceed the maximum.
void AttachmentProgressSheetW::_fitRowsHeight() {
  // At most 40 % of the window's height, scrolling beyond.
  const int limit = window() ? static_cast<int>(window()->height() * kListHeightShare) : 300;
  _scroll->setMaximumHeight(std::max(60, limit));
  _scroll->setMinimumHeight(std::min(_rows->sizeHint().height(), std::max(60, limit)));
}

void AttachmentProgressSheetW::_applyColors() {
  QPalette palette = _delete->palette();
  palette.setColor(QPalette::ButtonText, KitTheme::color(ColorRole::error));
  _delete->setPalette(palette);
}

// The flag lets one completion arm one timer, however many pushes follow. It stays set after the
// timer has fired, and only _resetForRetry clears it.
void AttachmentProgressSheetW::_onProgressUpdate() {
  _redraw();
  if (!_view.allComplete || _autoCloseScheduled) return;
  _autoCloseScheduled = true;
  uiSingleShot(kAutoCloseDelay, this, [this] {
    // The view is derived afresh when the timer fires, so a transfer that has moved back from
    // complete in the meantime keeps the sheet open.
    const TransferView now = describeTransfer(_attachments->items, _entry(), _isOwn, _actionText);
    if (now.allComplete) _close();
  });
}

// Failed items go back to pending while completed ones keep their status, so stored statuses of
// complete, error, error then read "1 of 3 complete". The progress entry must be dropped as well,
// or its error would still decide the view.
void AttachmentProgressSheetW::_resetForRetry() {
  for (const auto& item : _attachments->items) {
    if (item && attachmentStatusFromIndex(item->status) == AttachmentStatus::error) {
      item->status = static_cast<qint64>(AttachmentStatus::pending);
    }
  }
  if (_channel && _transferKey && !_transferKey->isEmpty()) {
    _channel->clearAttachmentTransferProgress(*_transferKey);
  }
  _autoCloseScheduled = false;
  _redraw();
  // The handler runs last, after the entry is cleared and the sheet redrawn. Called earlier, it
  // could have progress it had just recorded wiped by the clearing above.
  auto handler = _retryTransfer;
  if (handler) handler();
}

// Serves the main button under both of its labels and the auto-close timer. A given handler takes
// over closing entirely, since the route is left alone in that case.
void AttachmentProgressSheetW::_close() {
  if (_closeHandler) {
    auto handler = _closeHandler;
    handler();
    return;
  }
  closeModalOf(this);
}

// The constructor may run before the sheet has been placed in its final window, so the height
// limit is worked out again once it is shown.
void AttachmentProgressSheetW::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _fitRowsHeight();
}

}  // namespace tzm
