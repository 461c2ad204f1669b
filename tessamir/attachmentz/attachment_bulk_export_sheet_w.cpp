/*
 * Lets a person tick several attachments and passes the ticked ones to a callback, with export
 * options when an image is among them. The sheet holds the shared state (ticked ids, thumbnail
 * answers, option values, busy flag), while each row keeps its attachment and one decoded picture
 * and asks the sheet for the rest. Clicks change that state and then call _redraw(), which starts
 * missing thumbnail loads, refreshes the rows and brings buttons and options card into line. A
 * load is a coroutine that records its answer and calls _redraw() again. The constructor therefore
 * builds all widgets before its first _redraw().
 */
#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"

#include <QBuffer>
#include <QCheckBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tessamir/attachmentz/attachment_labels.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/attachmentz/attachment_type_chip_w.h"
#include "tessamir/attachmentz/image_export_options.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/data/attachment_meta_format.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

bool isComplete(const AttachmentMeta& a) {
  return attachmentStatusFromIndex(a.status) == AttachmentStatus::complete;
}

constexpr int kIconSize = 24;
constexpr int kThumbRadius = 6;
constexpr double kFaded = 0.38;

}  // namespace

// ---- row

AttachmentBulkExportRowW::AttachmentBulkExportRowW(AttachmentBulkExportSheetW* sheet,
                                                   std::shared_ptr<AttachmentMeta> attachment,
                                                   QWidget* parent)
    : QWidget(parent), _sheet(sheet), _attachment(std::move(attachment)) {
  setObjectName(QStringLiteral("bulk-row"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The fixed height is what lets the sheet work out the list height from the number of rows
  // alone.
  setFixedHeight(kHeight);
  _check = new QCheckBox(this);
  _check->setObjectName(QStringLiteral("bulk-check"));
  // clicked comes only from the user, not from setChecked(), so refresh() can set the box without
  // toggling the selection again.
  connect(_check, &QCheckBox::clicked, this, [this] {
    // The sheet's selection decides what the box shows.
    _sheet->_toggle(_attachment->fileCuid);
  });
}

bool AttachmentBulkExportRowW::isComplete() const {
  // The qualified name is needed: a plain isComplete(...) in here would find this member, which
  // takes no argument.
  return tzm::isComplete(*_attachment);
}

QSize AttachmentBulkExportRowW::sizeHint() const {
  return {300, kHeight};
}

// An incomplete attachment shows its status name in place of a size.
QString AttachmentBulkExportRowW::detailText() const {
  if (!isComplete()) return attachmentStatusName(attachmentStatusFromIndex(_attachment->status));
  return _formatBytes(_attachment->sizeBytes);
}

// Images get no badge, and a file without an extension gives an empty string, which paintEvent()
// takes as nothing to draw.
QString AttachmentBulkExportRowW::badgeText() const {
  if (!isComplete() || _attachment->kind() == AttachmentKind::image) return {};
  return _attachment->fileExtension().value_or(QString());
}

// A thumbnail wins over the chip. The cast holds because refresh() is the one place that creates
// _chip, and it makes an AttachmentTypeChipW.
QString AttachmentBulkExportRowW::leadingKind() const {
  if (_attachment->kind() != AttachmentKind::image) return QStringLiteral("icon");
  if (_sheet->_thumbnailOf(*_attachment)) return QStringLiteral("thumbnail");
  if (_chip) return QStringLiteral("chip:") + static_cast<AttachmentTypeChipW*>(_chip)->label();
  return QStringLiteral("icon");
}

// Brings the row into line with the sheet and is run for every row on each redraw. While the sheet
// is busy the box is disabled but keeps its tick; an incomplete attachment is shown unticked even
// if its id is in the selection.
void AttachmentBulkExportRowW::refresh() {
  const bool usable = isComplete() && !_sheet->isBusy();
  _check->setEnabled(usable);
  _check->setChecked(isComplete() && _sheet->selectedFileCuids().contains(_attachment->fileCuid));
  setCursor(usable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A HEIC image without a thumbnail names its type in a chip.
  const std::optional<QString> extension = _attachment->fileExtension();
  const bool chip = _attachment->kind() == AttachmentKind::image &&
                    !_sheet->_thumbnailOf(*_attachment) && isHeicHeifMime(_attachment->mimeType) &&
                    extension.has_value();
  // The chip is made or removed only when the need for it changes, so repeated refreshes keep the
  // same widget.
  if (chip && !_chip) {
    _chip = new AttachmentTypeChipW(*extension, true, this);
    // The chip covers the same square that paintEvent() uses for the picture: (52 - 34) / 2 puts
    // it 9 pixels from the top.
    _chip->setGeometry(0, (kHeight - AttachmentBulkExportSheetW::kThumbSize) / 2,
                       AttachmentBulkExportSheetW::kThumbSize,
                       AttachmentBulkExportSheetW::kThumbSize);
    // A child added after its parent is already on screen stays hidden until it is shown
    // explicitly.
    _chip->show();
  } else if (!chip && _chip) {
    delete _chip;
    // The pointer must be cleared, since paintEvent() and leadingKind() read it to tell whether a
    // chip is there.
    _chip = nullptr;
  }
  update();
}

// Decodes the bytes into a square picture and remembers the last result. A failed decode is
// remembered too, as a null pixmap, so the same bytes are not decoded again on every paint.
QPixmap AttachmentBulkExportRowW::thumbnailPixmap(const QByteArray& bytes) {
  // Sharing the same buffer is the cheap test and the usual case, as QByteArray copies share their
  // data; the contents are compared only when that fails.
  if (bytes.isSharedWith(_decodedFrom) || bytes == _decodedFrom) return _decoded;
  _decodedFrom = bytes;
  // Cropped to fill the square, decoded no larger than it is drawn.
  const qreal dpr = devicePixelRatioF();
  // The side is in device pixels: at a ratio of 2, 34 becomes 68.
  const int side = static_cast<int>(AttachmentBulkExportSheetW::kThumbSize * dpr);
  QBuffer buffer(&_decodedFrom);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty()) {
    // Scaling while reading avoids holding the full picture. For a side of 68, a 400x200 image is
    // read as 136x68. Both sides cover the square, so a quarter turn by the auto transform still
    // leaves enough to crop.
    reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  }
  QImage image = reader.read();
  _decoded = QPixmap();
  if (!image.isNull()) {
    // Needed when the reader could not tell the size beforehand and so decoded at full size;
    // otherwise it changes little or nothing.
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Keeps the middle: for 136x68 and a side of 68 the cut starts at x = (136 - 68) / 2 = 34.
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    _decoded = QPixmap::fromImage(image);
    // Without the ratio the pixmap would count as 68 logical pixels wide instead of 34 on a
    // display with a ratio of 2.
    _decoded.setDevicePixelRatio(dpr);
  }
  return _decoded;
}

// Paints the leading picture or icon, then title, detail line and badge. The check box and the
// chip are child widgets and paint themselves.
void AttachmentBulkExportRowW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int thumb = AttachmentBulkExportSheetW::kThumbSize;
  const QRect lead(0, (height() - thumb) / 2, thumb, thumb);
  const bool complete = isComplete();
  QColor iconColor = KitTheme::color(ColorRole::primary);
  if (!complete) iconColor.setAlphaF(static_cast<float>(kFaded));
  const std::optional<QByteArray> bytes = _attachment->kind() == AttachmentKind::image
                                              ? _sheet->_thumbnailOf(*_attachment)
                                              : std::nullopt;
  const QPixmap picture = bytes ? thumbnailPixmap(*bytes) : QPixmap();
  if (!picture.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(lead, kThumbRadius, kThumbRadius);
    // Save and restore limit the rounded clip to the picture; left in place, it would cut away the
    // text drawn below.
    painter.save();
    painter.setClipPath(clip);
    painter.drawPixmap(lead, picture);
    painter.restore();
  } else if (!_chip) {
    // Reached when there is no chip and no picture, which includes image bytes that could not be
    // decoded.
    const MaterialGlyph glyph = _iconForAttachment(*_attachment);
    QColor back = KitTheme::color(ColorRole::primary);
    back.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(lead, kThumbRadius, kThumbRadius);
    // An inset of 5 on each side of the 34 pixel square leaves exactly the 24 pixels of kIconSize.
    painter.drawPixmap(lead.adjusted(5, 5, -5, -5), KitIcons::tinted(glyph, kIconSize, iconColor));
  }

  const int textLeft = thumb + 12;
  // The text ends 8 pixels before the box, wherever resizeEvent() has put it.
  const int textRight = _check->geometry().left() - 8;
  // A very narrow row would otherwise give a negative width.
  const int textWidth = std::max(0, textRight - textLeft);
  QFont titleFont = KitLabels::pixelFont(14);
  titleFont.setWeight(QFont::DemiBold);
  const QFont detailFont = KitLabels::pixelFont(12);
  const QFontMetrics tm(titleFont);
  const QFontMetrics dm(detailFont);
  // Centres both lines with a gap of 2 as one block: line heights of 17 and 15 in a row of 52 give
  // (52 - 17 - 2 - 15) / 2 = 9.
  const int top = (height() - tm.height() - 2 - dm.height()) / 2;
  QColor titleColor = KitTheme::color(ColorRole::onSurface);
  if (!complete) titleColor.setAlphaF(static_cast<float>(kFaded + 0.2));
  painter.setFont(titleFont);
  painter.setPen(titleColor);
  painter.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(attachmentTitle(*_attachment), Qt::ElideRight, textWidth));
  const QString detail = detailText();
  painter.setFont(detailFont);
  painter.setPen(KitTheme::color(ColorRole::onSurfaceVariant));
  const int detailTop = top + tm.height() + 2;
  painter.drawText(QRect(textLeft, detailTop, textWidth, dm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(detail, Qt::ElideRight, textWidth));
  const QString badge = badgeText();
  if (!badge.isEmpty()) {
    // An outlined badge after the size.
    QFont badgeFont = KitLabels::pixelFont(10, true);
    const QFontMetrics bm(badgeFont);
    // Measured from the full detail text, not the elided one. Once the detail has to be elided, x
    // lies past textRight and the badge is left out by the check below.
    const int x = textLeft + dm.horizontalAdvance(detail) + 8;
    const QRect box(x, detailTop + (dm.height() - bm.height() - 2) / 2,
                    bm.horizontalAdvance(badge) + 8, bm.height() + 2);
    if (box.right() < textRight) {
      painter.setPen(QPen(KitTheme::color(ColorRole::outline), 1));
      painter.setBrush(Qt::NoBrush);
      // The half pixel inset puts the one pixel outline on pixel centres, inside the box.
      painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      painter.setFont(badgeFont);
      painter.setPen(KitTheme::color(ColorRole::onSurfaceVariant));
      painter.drawText(box, Qt::AlignCenter, badge);
    }
  }
}

// There is no layout in the row, so the box is placed by hand: right edge with a margin of 4,
// centred vertically.
void AttachmentBulkExportRowW::resizeEvent(QResizeEvent*) {
  const QSize box = _check->sizeHint();
  _check->setGeometry(width() - box.width() - 4, (height() - box.height()) / 2, box.width(),
                      box.height());
}

void AttachmentBulkExportRowW::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the click, as with a button.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (!isComplete() || _sheet->isBusy()) return;
  _sheet->_toggle(_attachment->fileCuid);
}

// ---- sheet

AttachmentBulkExportSheetW::AttachmentBulkExportSheetW(AttachmentList items, qint64 channelDbid,
                                                       bool busy, Action action, QWidget* parent)
    : QWidget(parent),
      _items(std::move(items)),
      _channelDbid(channelDbid),
      _busy(busy),
      _action(std::move(action)) {
  setObjectName(QStringLiteral("attachment-bulk-export"));
  // The options start from the stored settings; the card's callbacks then work on the sheet's own
  // fields.
  const MediaExportSettings settings = loadMediaExportSettings();
  _imageExportMode = settings.imageExportMode;
  _stripMetadata = settings.stripMetadata;
  _imageResizeOption = settings.imageResizeOption;
  // The selection is made once: an attachment completing later starts unticked.
  for (const auto& a : _items) {
    if (a && isComplete(*a)) _selectedFileCuids.insert(a->fileCuid);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 18, 16, 16);
  layout->setSpacing(12);
  auto* title = KitLabels::plain(QStringLiteral("Export Attachments"), this, false);
  title->setObjectName(QStringLiteral("bulk-title"));
  title->setFont(KitLabels::pixelFont(18, true));
  layout->addWidget(title);

  _scroll = new QScrollArea(this);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows lie on the sheet's own surface.
  _scroll->viewport()->setAutoFillBackground(false);
  auto* rows = new QWidget(_scroll);
  rows->setAutoFillBackground(false);
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(kRowGap);
  for (const auto& a : _items) {
    // Null entries get no row, so an index into _rows may differ from the index into _items.
    if (!a) continue;
    auto* row = new AttachmentBulkExportRowW(this, a, rows);
    _rows.append(row);
    rowsLayout->addWidget(row);
  }
  rowsLayout->addStretch(1);
  _scroll->setWidget(rows);
  // Three rows need 3 * 52 + 2 * 6 = 168 pixels. Six need 342 and are held at 320, so scrolling
  // starts with the sixth. The inner max keeps an empty list from giving a negative gap.
  const int listHeight = static_cast<int>(_rows.size()) * AttachmentBulkExportRowW::kHeight +
                         std::max(0, static_cast<int>(_rows.size()) - 1) * kRowGap;
  _scroll->setMinimumHeight(std::min(listHeight, kListMaxHeight));
  _scroll->setMaximumHeight(std::min(listHeight, kListMaxHeight));
  layout->addWidget(_scroll);

  QPointer<AttachmentBulkExportSheetW> self(this);
  // Runs the change first so that the redraw reads the new values, and does neither once the sheet
  // is gone.
  auto setState = [self](std::function<void()> change) {
    if (!self) return;
    change();
    self->_redraw();
  };
  _cardClip = new QWidget(this);
  _cardClip->setObjectName(QStringLiteral("bulk-options"));
  _card = new ImageExportOptionsCardW(
      _imageExportMode, _stripMetadata, _imageResizeOption,
      buildMediaExportOptionCallbacks(this, &_imageExportMode, &_imageResizeOption, &_stripMetadata,
                                      setState),
      false, true, _cardClip);
  // The card starts folded away; _applyOptionsHeight() sets the clip's height from here on.
  _cardClip->setMaximumHeight(0);
  _cardClip->installEventFilter(this);
  layout->addWidget(_cardClip);
  _cardAnim = new AnimationController(kOptionsDuration, this);
  connect(_cardAnim, &AnimationController::ticked, this, [this] { _applyOptionsHeight(); });

  auto* first = new QHBoxLayout();
  first->setSpacing(12);
  _cancel = new QPushButton(KitIcons::close(), QStringLiteral("Cancel"), this);
  _cancel->setObjectName(QStringLiteral("bulk-cancel"));
  _options = new QPushButton(KitIcons::glyph(MaterialGlyph::tune), QStringLiteral("Options"), this);
  _options->setObjectName(QStringLiteral("bulk-options-button"));
  first->addWidget(_cancel, 1);
  first->addWidget(_options, 1);
  layout->addLayout(first);
  auto* second = new QHBoxLayout();
  second->setSpacing(12);
  _save = new QPushButton(KitIcons::glyph(MaterialGlyph::save), QStringLiteral("Save"), this);
  _save->setObjectName(QStringLiteral("bulk-save"));
  _share = new QPushButton(KitIcons::glyph(MaterialGlyph::share), QStringLiteral("Share"), this);
  _share->setObjectName(QStringLiteral("bulk-share"));
  // The emphasised one.
  _share->setDefault(true);
  second->addWidget(_save, 1);
  second->addWidget(_share, 1);
  layout->addLayout(second);
  // A sheet given more height than it needs keeps its rows together at the top.
  layout->addStretch(1);

  connect(_cancel, &QPushButton::clicked, this,
          [this] { _onExport(AttachmentBulkExportAction::cancel); });
  connect(_options, &QPushButton::clicked, this, [this] { _toggleOptions(); });
  connect(_save, &QPushButton::clicked, this,
          [this] { _onExport(AttachmentBulkExportAction::saveTo); });
  connect(_share, &QPushButton::clicked, this,
          [this] { _onExport(AttachmentBulkExportAction::share); });
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] { _redraw(); });
  // The first draw also starts the thumbnail loads, and it touches every button and the card, so
  // it has to come last.
  _redraw();
}

void AttachmentBulkExportSheetW::setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  _redraw();
}

// Follows the order of _items, not the unordered set. Status is checked afresh, so a ticked id
// whose attachment is no longer complete is left out.
AttachmentBulkExportSheetW::AttachmentList AttachmentBulkExportSheetW::selectedAttachments() const {
  AttachmentList selected;
  for (const auto& a : _items) {
    if (a && isComplete(*a) && _selectedFileCuids.contains(a->fileCuid)) selected.append(a);
  }
  return selected;
}

bool AttachmentBulkExportSheetW::heicSelected() const {
  for (const auto& a : selectedAttachments()) {
    if (isHeicHeifAttachment(*a)) return true;
  }
  return false;
}

bool AttachmentBulkExportSheetW::imageSelected() const {
  for (const auto& a : selectedAttachments()) {
    // A HEIC attachment counts even if its kind is not image.
    if (a->kind() == AttachmentKind::image || isHeicHeifAttachment(*a)) return true;
  }
  return false;
}

bool AttachmentBulkExportSheetW::exportEnabled() const {
  return !_busy && !selectedAttachments().isEmpty();
}

// _optionsOpen outlives the selection: unticking the last image hides the card, and ticking an
// image again brings it back without another press of Options.
bool AttachmentBulkExportSheetW::optionsShown() const {
  return _optionsOpen && imageSelected();
}

// A recorded picture comes first; a recorded "none" or no record at all falls back to the
// thumbnail cached on the attachment.
std::optional<QByteArray> AttachmentBulkExportSheetW::_thumbnailOf(
    const AttachmentMeta& attachment) const {
  const auto it = _thumbnails.constFind(attachment.fileCuid);
  if (it != _thumbnails.constEnd() && it->has_value()) return *it;
  return attachment.cachedThumbnail;
}

void AttachmentBulkExportSheetW::_redraw() {
  // A thumbnail answered at once redraws from inside a draw: that draw runs again instead.
  if (_redrawing) {
    _redrawAgain = true;
    return;
  }
  _redrawing = true;
  // The loop ends because a load answered at once leaves a record, so the next pass does not ask
  // for it again.
  do {
    _redrawAgain = false;
    _redrawOnce();
  } while (_redrawAgain);
  _redrawing = false;
}

void AttachmentBulkExportSheetW::_redrawOnce() {
  const bool images = imageSelected();
  const bool enabled = exportEnabled();
  for (AttachmentBulkExportRowW* row : _rows) {
    const std::shared_ptr<AttachmentMeta>& a = row->attachment();
    if (a->kind() == AttachmentKind::image && isComplete(*a) && !_thumbnailOf(*a)) {
      // Asked before the row is refreshed, so an answer that comes at once is already used in this
      // pass.
      _loadThumbIfNeeded(a);
    }
    row->refresh();
  }
  _cancel->setEnabled(!_busy);
  _options->setEnabled(!_busy && images);
  _options->setIcon(
      KitIcons::glyph(_optionsOpen && images ? MaterialGlyph::expandLess : MaterialGlyph::tune));
  _save->setEnabled(enabled);
  _share->setEnabled(enabled);
  _card->setValues(_imageExportMode, _stripMetadata, _imageResizeOption, heicSelected());
  // Said before the export starts: which pictures the options cannot change, by file name (its
  // extension says why; titles are often dates alike).
  QStringList unchanged;
  // Collects chosen images that are neither HEIC nor of a convertible type.
  for (const auto& a : selectedAttachments()) {
    if (a->kind() == AttachmentKind::image && !isHeicHeifAttachment(*a) &&
        !isConvertibleImageMime(a->mimeType)) {
      unchanged.append(a->originalName);
    }
  }
  _card->setUnchangedNames(unchanged);
  _card->setEnabled(!_busy);
  const bool shown = optionsShown();
  const double target = shown ? 1.0 : 0.0;
  // An idle animation already at its target is left alone, so redraws for other reasons do not
  // move the card.
  if (_cardAnim->value() != target && !_cardAnim->isAnimating()) {
    if (shown) {
      _cardAnim->forward();
    } else {
      _cardAnim->reverse();
    }
  } else if (_cardAnim->isAnimating()) {
    // A change of mind mid-way turns the running animation round.
    if (shown) {
      _cardAnim->forward();
    } else {
      _cardAnim->reverse();
    }
  }
  // Also run without a tick, so that an open card whose size hint has changed gets its new height.
  _applyOptionsHeight();
}

// Turns the linear progress into an eased clip height: at 0.5 the cubic curve gives 1 - 0.5³ =
// 0.875, so a card of 200 shows 175 pixels.
void AttachmentBulkExportSheetW::_applyOptionsHeight() {
  static const QEasingCurve easeOutCubic(QEasingCurve::OutCubic);
  const int full = _card->sizeHint().height();
  const int height = static_cast<int>(easeOutCubic.valueForProgress(_cardAnim->value()) * full);
  _card->setGeometry(0, 0, _cardClip->width(), full);
  // Equal minimum and maximum pin the clip, leaving the layout no freedom to stretch it.
  _cardClip->setMinimumHeight(height);
  _cardClip->setMaximumHeight(height);
  // A hidden widget takes no layout spacing, so the folded card leaves no extra gap above the
  // buttons.
  _cardClip->setVisible(height > 0);
  updateGeometry();
}

bool AttachmentBulkExportSheetW::eventFilter(QObject* watched, QEvent* event) {
  // The card keeps its full height inside the clip that grows and shrinks around it.
  if (watched == _cardClip && event->type() == QEvent::Resize) {
    // Covers width changes that come without an animation tick.
    _card->setGeometry(0, 0, _cardClip->width(), _card->sizeHint().height());
  }
  return QWidget::eventFilter(watched, event);
}

// Does not check the status itself: rows stop clicks on incomplete attachments, and
// selectedAttachments() filters them out.
void AttachmentBulkExportSheetW::_toggle(const QString& fileCuid) {
  if (_busy) return;
  if (_selectedFileCuids.contains(fileCuid)) {
    _selectedFileCuids.remove(fileCuid);
  } else {
    _selectedFileCuids.insert(fileCuid);
  }
  _redraw();
}

void AttachmentBulkExportSheetW::_toggleOptions() {
  if (_busy || !imageSelected()) return;
  _optionsOpen = !_optionsOpen;
  _redraw();
}

// Passes the chosen action to the host's callback; nothing is reported while busy.
void AttachmentBulkExportSheetW::_onExport(AttachmentBulkExportAction action) {
  if (_busy) return;
  // The local copy keeps the callable alive if the host destroys the sheet during the call. No
  // member may be used after the handler has run.
  Action handler = _action;
  if (!handler) return;
  if (action == AttachmentBulkExportAction::cancel) {
    // Cancel needs no selection, so it is answered before the export check, with an empty list and
    // no options.
    handler(action, {}, std::nullopt);
    return;
  }
  if (!exportEnabled()) return;
  std::optional<AttachmentExportOptions> options;
  // Without an image the options stay unset, so the host can tell "not applicable" from chosen
  // values.
  if (imageSelected()) {
    options = AttachmentExportOptions{_imageExportMode, _stripMetadata, _imageResizeOption};
  }
  handler(action, selectedAttachments(), options);
}

// Skips files with no thumbnail id, with a recorded answer (even "none") or with a load already
// running, which makes it cheap to call on every redraw.
void AttachmentBulkExportSheetW::_loadThumbIfNeeded(
    const std::shared_ptr<AttachmentMeta>& attachment) {
  if (!attachment || !attachment->thumbCuid || attachment->thumbCuid->isEmpty()) return;
  if (_thumbnails.contains(attachment->fileCuid)) return;
  if (_thumbLoadsInFlight.contains(attachment->fileCuid)) return;
  // Marked before the start: the load may finish before _loadThumb() returns and remove the mark,
  // and marking afterwards would leave it set for good.
  _thumbLoadsInFlight.insert(attachment->fileCuid);
  _loadThumb(attachment);
}

// The attachment is taken by value so that the coroutine keeps it alive while suspended.
QCoro::Task<> AttachmentBulkExportSheetW::_loadThumb(std::shared_ptr<AttachmentMeta> attachment) {
  // The sheet can be destroyed during the wait. What is needed afterwards is copied to locals, and
  // members are reached only through this pointer once it has been checked.
  QPointer<AttachmentBulkExportSheetW> self(this);
  const QString fileCuid = attachment->fileCuid;
  const qint64 dbid = _channelDbid;
  const QString thumbCuid = *attachment->thumbCuid;
  std::optional<QByteArray> bytes;
  bool failed = false;
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    // Thrown into the handler below, so a missing worker is logged and treated like a failed load.
    if (!proc) throw std::runtime_error("no worker");
    bytes = co_await proc->loadAttachmentThumbnail(dbid, thumbCuid);
  } catch (const std::exception& e) {
    failed = true;
    Zlog::log()->warning(QStringLiteral("[BULK-EXPORT] Thumbnail load failed for ") +
                         peerTextForLog(fileCuid) + QStringLiteral(": ") + errorText(e));
  }
  // The sheet is gone: nothing to show it in.
  if (!self) co_return;
  // Removed on failure too; otherwise this file could not be asked for again.
  self->_thumbLoadsInFlight.remove(fileCuid);
  // A failure records no answer, so a later redraw tries again. Redrawing here would make a load
  // that fails at once repeat without end.
  if (failed) co_return;
  if (bytes && !bytes->isEmpty()) {
    // Written to the shared attachment object, so other holders of it see the picture as well.
    attachment->cachedThumbnail = bytes;
  } else {
    // An empty answer is recorded as "none", which stops further requests for this file.
    bytes.reset();
  }
  self->_thumbnails.insert(fileCuid, bytes);
  self->_redraw();
}

}  // namespace tzm
