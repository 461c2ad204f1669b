#include "tessamir/widgetz/popup_header.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

PopupHeader PopupHeader::build(const QString& name, int minimumHeight, std::function<void()> close,
                               QWidget* parent) {
  const TzmTheme& theme = KitTheme::current();
  const QColor onHeader = theme.color(ColorRole::onPrimaryContainer);
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("header"));
  bar->setMinimumHeight(minimumHeight);
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(20, 8, 8, 8);
  QLabel* label = KitLabels::text(name, bar, KitLabels::bold(theme.textTheme.titleLarge), onHeader);
  label->setObjectName(QStringLiteral("name"));
  // At most two lines; longer names are cut by the label's height.
  label->setWordWrap(true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(label, 1);
  auto* button = new QToolButton(bar);
  button->setObjectName(QStringLiteral("close"));
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  button->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::close, 24, onHeader)));
  QObject::connect(button, &QToolButton::clicked, bar, [close = std::move(close)] {
    if (close) close();
  });
  line->addWidget(button);
  return {bar, label};
}

}  // namespace tzm
