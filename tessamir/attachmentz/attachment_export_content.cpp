/*
 * Asks what to do with a single attachment: share it, save it or cancel. Two hand-painted tiles
 * and a flat button all lead to _onAction(), which wraps the choice in a result and gives it to
 * the callback. The tiles build on QAbstractButton, which supplies pressing and the clicked
 * signal, so they add only size and painting. A null attachment is accepted and gives a generic
 * file glyph, an empty title and a size of zero.
 */
#include "tessamir/attachmentz/attachment_export_content.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/attachmentz/attachment_labels.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/data/attachment_records.h"

namespace tzm {

namespace {

constexpr int kIconSize = 24;

// A glyph drawn in the theme's primary colour at paint time.
class PrimaryGlyphW final : public QWidget {
 public:
  PrimaryGlyphW(MaterialGlyph glyph, int size, QWidget* parent) : QWidget(parent), _glyph(glyph) {
    setFixedSize(size, size);
    // Makes the glyph readable from outside through property(), since the painted picture does not
    // reveal it.
    setProperty("glyph", static_cast<int>(glyph));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(rect(),
                       KitIcons::tinted(_glyph, width(), KitTheme::color(ColorRole::primary)));
  }

 private:
  MaterialGlyph _glyph;
};

}  // namespace

AttachmentExportChoiceTile::AttachmentExportChoiceTile(MaterialGlyph glyph, QString title,
                                                       QString subtitle, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _subtitle(std::move(subtitle)) {
  // The title is kept as the button's own text, and paintEvent() reads it back with text(); only
  // the subtitle needs a field.
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setProperty("glyph", static_cast<int>(glyph));
  // With a fixed vertical policy the height from sizeHint() is binding, while the tile stretches
  // across the available width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AttachmentExportChoiceTile::sizeHint() const {
  return {240, kHeight};
}

// Draws the whole tile, as QAbstractButton paints nothing itself: background tint, leading glyph,
// chevron, then the two text lines.
void AttachmentExportChoiceTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  // The tint goes down first so that it lies beneath glyphs and text. A pressed tile gets twice
  // the hover strength, 0.12 against 0.06, and an idle one gets none.
  if (isDown() || underMouse()) {
    QColor hover = KitTheme::color(ColorRole::onSurface);
    hover.setAlphaF(isDown() ? 0.12f : 0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hover);
    painter.drawRoundedRect(r, 12, 12);
  }
  const QColor primary = KitTheme::color(ColorRole::primary);
  const QColor onSurface = KitTheme::color(ColorRole::onSurface);
  const QColor variant = KitTheme::color(ColorRole::onSurfaceVariant);
  const int pad = 12;
  painter.drawPixmap(QRect(pad, (r.height() - kIconSize) / 2, kIconSize, kIconSize),
                     KitIcons::tinted(_glyph, kIconSize, primary));
  painter.drawPixmap(
      QRect(r.width() - pad - kIconSize, (r.height() - kIconSize) / 2, kIconSize, kIconSize),
      KitIcons::tinted(MaterialGlyph::chevronRight, kIconSize, variant));
  const int textLeft = pad + kIconSize + 16;
  // Leaves room for the chevron, its padding and a gap of 8. A tile 320 wide starts its text at 12
  // + 24 + 16 = 52 and has 320 - 52 - 12 - 24 - 8 = 224 pixels for it; a tile too narrow gets 0,
  // not a negative width.
  const int textWidth = std::max(0, r.width() - textLeft - pad - kIconSize - 8);
  QFont titleFont = KitLabels::pixelFont(15, false);
  titleFont.setWeight(QFont::DemiBold);
  const QFont subFont = KitLabels::pixelFont(12);
  const QFontMetrics tm(titleFont);
  const QFontMetrics sm(subFont);
  // Title and subtitle are centred as one block with 2 pixels between them; the subtitle's top
  // below repeats that gap.
  const int top = (r.height() - tm.height() - 2 - sm.height()) / 2;
  painter.setFont(titleFont);
  painter.setPen(onSurface);
  painter.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(text(), Qt::ElideRight, textWidth));
  painter.setFont(subFont);
  painter.setPen(variant);
  painter.drawText(QRect(textLeft, top + tm.height() + 2, textWidth, sm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(_subtitle, Qt::ElideRight, textWidth));
}

// Title and size are read once here, so later changes to the attachment do not show in an open
// view.
AttachmentExportContent::AttachmentExportContent(std::shared_ptr<AttachmentMeta> attachment,
                                                 Answer onAction, QWidget* parent)
    : QWidget(parent), _attachment(std::move(attachment)), _answer(std::move(onAction)) {
  setObjectName(QStringLiteral("attachment-export"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 12);
  layout->setSpacing(6);

  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  head->addWidget(new PrimaryGlyphW(
      _attachment ? _iconForAttachment(*_attachment) : MaterialGlyph::insertDriveFile, 28, this));
  auto* title = new ElidedLabel(titleText(), this);
  title->setObjectName(QStringLiteral("export-title"));
  QFont titleFont = KitLabels::pixelFont(16);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  // The stretch gives the title all the width beside the glyph.
  head->addWidget(title, 1);
  layout->addLayout(head);
  auto* size = KitLabels::plain(sizeText(), this, false);
  size->setObjectName(QStringLiteral("export-size"));
  size->setFont(KitLabels::pixelFont(13));
  layout->addWidget(size);
  layout->addSpacing(8);

  _share = new AttachmentExportChoiceTile(MaterialGlyph::share, QStringLiteral("Share"),
                                          QStringLiteral("Share to people and apps"), this);
  _share->setObjectName(QStringLiteral("export-share"));
  _save = new AttachmentExportChoiceTile(MaterialGlyph::save, QStringLiteral("Save"),
                                         QStringLiteral("Choose a save location"), this);
  _save->setObjectName(QStringLiteral("export-save"));
  layout->addWidget(_share);
  layout->addWidget(_save);

  auto* bottom = new QHBoxLayout();
  // The stretch takes the free space and pushes Cancel to the end of its row.
  bottom->addStretch(1);
  _cancel = new QPushButton(QStringLiteral("Cancel"), this);
  _cancel->setObjectName(QStringLiteral("export-cancel"));
  _cancel->setFlat(true);
  bottom->addWidget(_cancel);
  layout->addLayout(bottom);

  connect(_share, &QAbstractButton::clicked, this,
          [this] { _onAction(AttachmentExportAction::share); });
  connect(_save, &QAbstractButton::clicked, this,
          [this] { _onAction(AttachmentExportAction::saveTo); });
  connect(_cancel, &QPushButton::clicked, this,
          [this] { _onAction(AttachmentExportAction::cancel); });
}

QString AttachmentExportContent::titleText() const {
  return _attachment ? attachmentTitle(*_attachment) : QString();
}

// A null attachment is formatted as 0 bytes, so the label is filled either way.
QString AttachmentExportContent::sizeText() const {
  return _formatBytes(_attachment ? _attachment->sizeBytes : 0);
}

// The single way out for all three choices; cancelling is reported as a result too, not passed
// over in silence.
void AttachmentExportContent::_onAction(AttachmentExportAction action) {
  // The host may delete this view from inside the callback.
  Answer answer = _answer;
  // An empty callback makes the click do nothing. The call has to stay the last step, because this
  // object may no longer exist when it returns.
  if (answer) answer(AttachmentExportResult{action});
}

}  // namespace tzm
