/*
 * Builds a popup's title row: a bar widget laying out an elided name and a close button, both in
 * one ink chosen to read on primary-container. The label and button are children of the bar, so
 * `parent` owns them all through it; with a null `parent` the caller owns the bar. Colours and
 * font are read once, at build.
 */
#include "tessamir/widgetz/popup_header.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

PopupHeader PopupHeader::build(const QString& name, int minimumHeight, std::function<void()> close,
                               QWidget* parent) {
  const TzmTheme& theme = KitTheme::current();
  // Its owner fills the bar in primary-container.
  const QColor onHeader = textInkOn(theme, theme.color(ColorRole::onPrimaryContainer),
                                    theme.color(ColorRole::primaryContainer));
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("header"));
  bar->setMinimumHeight(minimumHeight);
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(20, 8, 8, 8);
  auto* label = new ElidedLabel(name, bar);
  label->setFont(theme.font(KitLabels::bold(theme.textTheme.titleLarge)));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, onHeader);
  label->setPalette(palette);
  label->setObjectName(QStringLiteral("name"));
  // At most two lines, the second ending in "…" when the name goes on.
  label->setMaxLines(2);
  // Stretch 1 gives the name all the spare width, which keeps the button at the far end.
  line->addWidget(label, 1);
  auto* button = new QToolButton(bar);
  button->setObjectName(QStringLiteral("close"));
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  button->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::close, 24, onHeader)));
  // With the bar as context, the connection ends when the bar is destroyed. An empty `close` makes
  // a click do nothing.
  QObject::connect(button, &QToolButton::clicked, bar, [close = std::move(close)] {
    if (close) close();
  });
  line->addWidget(button);
  return {bar, label};
}

}  // namespace tzm
