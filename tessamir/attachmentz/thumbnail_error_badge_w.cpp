/*
 * Draws a small round error badge and the dialog that explains a missing preview. The badge knows
 * nothing of the dialog: a click runs the function it was given. A caller opens the dialog through
 * showThumbnailUnavailableDialog, which hands it to the modal code, and its OK button asks that
 * same code to close it.
 */
#include "tessamir/attachmentz/thumbnail_error_badge_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

ThumbnailErrorBadgeW::ThumbnailErrorBadgeW(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("thumbnail-error-badge"));
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Preview unavailable"));
}

void ThumbnailErrorBadgeW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = KitTheme::color(ColorRole::errorContainer);
  fill.setAlphaF(kFillOpacity);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(rect()));
  KitIcons::paintTinted(painter, KitIcons::glyph(MaterialGlyph::errorOutline),
                        rect().adjusted(3, 3, -3, -3), KitTheme::color(ColorRole::error));
}

void ThumbnailErrorBadgeW::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release, so a person can still cancel by dragging off the badge before letting go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
    // Runs a copy because the callback may destroy the badge, and _onTap with it, while the
    // function is still executing.
    auto tap = _onTap;
    tap();
  }
}

ThumbnailUnavailableDialogW::ThumbnailUnavailableDialogW(const QString& formatLabel,
                                                         const QString& detail, QWidget* parent)
    : QWidget(parent),
      _title(new QLabel(QStringLiteral("Preview unavailable"), this)),
      _content(new QLabel(this)),
      _ok(new QPushButton(QStringLiteral("OK"), this)) {
  setObjectName(QStringLiteral("thumbnail-unavailable"));
  // Leaves the area outside the rounded corners drawn by paintEvent see-through instead of filling
  // it with a background.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(
      KitIcons::tinted(MaterialGlyph::imageNotSupported, 32, theme.color(ColorRole::error)));
  layout->addWidget(icon);
  for (QLabel* label : {_title, _content}) {
    // By default a QLabel guesses whether its text is rich text. Plain text makes characters such
    // as "<" in the format label or the detail appear as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  TextStyle titleStyle = theme.textTheme.headlineMedium;
  // Set on a local copy, so the theme's own headline size stays as it is.
  titleStyle.fontSize = 22;
  _title->setFont(theme.font(titleStyle));
  _title->setAlignment(Qt::AlignCenter);
  _title->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssRgba(theme.color(ColorRole::onSurface))));
  // A label of "TIFF" gives "A preview thumbnail could not be generated for this TIFF image.",
  // then an empty line and the detail. The caller passes the bare format name, as "this" and
  // "image" are added here.
  _content->setText(QStringLiteral("A preview thumbnail could not be generated for this ") +
                    formatLabel + QStringLiteral(" image.\n\n") + detail);
  _content->setFont(theme.font(theme.textTheme.bodyMedium));
  _content->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
  layout->addWidget(_title);
  layout->addWidget(_content);
  _ok->setFlat(true);
  _ok->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                    "none; padding: 10px 12px; }")
                         .arg(cssRgba(theme.color(ColorRole::primary))));
  auto* actions = new QHBoxLayout();
  // The stretch takes up the free width and pushes the button to the right edge.
  actions->addStretch(1);
  actions->addWidget(_ok);
  layout->addLayout(actions);
  connect(_ok, &QPushButton::clicked, this, [this] { closeModalOf(this); });
  setMinimumWidth(280);
  // With word wrap on, a long detail makes the dialog taller once this width is reached, not
  // wider.
  setMaximumWidth(420);
}

void ThumbnailUnavailableDialogW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The colour is looked up on each paint, unlike the text colours, which the constructor sets
  // once.
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), 28, 28);
}

RouteResult showThumbnailUnavailableDialog(QWidget* context, const QString& formatLabel,
                                           const QString& detail) {
  // The dialog is created without a parent; the context goes to pushModalFor, and its result is
  // returned to the caller unchanged.
  return pushModalFor(context, new ThumbnailUnavailableDialogW(formatLabel, detail),
                      {.kind = RouteKind::dialog});
}

}  // namespace tzm
