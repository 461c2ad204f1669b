/*
 * Lays out the question and its two buttons, and answers by closing the enclosing modal with false
 * for no and true for yes. Fonts and text colours are taken from the theme once, in the
 * constructor, while paintEvent() reads the background colour at each repaint.
 */
#include "tessamir/widgetz/no_yes_dialog_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

NoYesDialogW::NoYesDialogW(const QString& title, const QString& message, const QString& noLabel,
                           const QString& yesLabel, QWidget* parent)
    : QWidget(parent),
      _title(new QLabel(this)),
      _message(new QLabel(this)),
      _no(new QPushButton(noLabel, this)),
      _yes(new QPushButton(yesLabel, this)) {
  // Leaves the corners outside the rounded background see-through instead of filled.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  const ColorScheme& scheme = theme.colorScheme;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  for (QLabel* label : {_title, _message}) {
    // Without this QLabel guesses the format, and a text holding tags such as <b> would be shown
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  _title->setText(title);
  // This is a copy, so the smaller or larger size set on it stays out of the theme.
  TextStyle titleStyle = theme.textTheme.headlineMedium;
  titleStyle.fontSize = 24;
  _title->setFont(theme.font(titleStyle));
  _title->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssRgba(scheme.color(ColorRole::onSurface))));
  _message->setText(message);
  _message->setFont(theme.font(theme.textTheme.bodyMedium));
  _message->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssRgba(scheme.color(ColorRole::onSurfaceVariant))));
  layout->addWidget(_title);
  layout->addWidget(_message);

  _no->setFlat(true);
  _no->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                    "none; padding: 10px 12px; }")
                         .arg(cssRgba(scheme.color(ColorRole::primary))));
  _yes->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                     "border-radius: 20px; padding: 10px 24px; }")
                          .arg(cssRgba(scheme.color(ColorRole::onSecondaryContainer)),
                               cssRgba(scheme.color(ColorRole::secondaryContainer))));
  auto* actions = new QHBoxLayout();
  // The stretch takes the spare width and so pushes both buttons to the trailing edge.
  actions->addStretch(1);
  actions->addWidget(_no);
  actions->addWidget(_yes);
  layout->addLayout(actions);

  connect(_no, &QPushButton::clicked, this, [this] { closeModalOf(this, false); });
  connect(_yes, &QPushButton::clicked, this, [this] { closeModalOf(this, true); });
  // Long messages widen the dialog up to 560 at most and wrap from there, growing in height.
  setMinimumWidth(280);
  setMaximumWidth(560);
}

void NoYesDialogW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  // The radius of 28 exceeds the 24 layout margin, but the curve only cuts into the corners, where
  // no label or button reaches.
  painter.drawRoundedRect(QRectF(rect()), 28, 28);
}

}  // namespace tzm
