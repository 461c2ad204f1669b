/*
 * Draws a card whose header click shows or hides a body that callers fill through its layout. The
 * constructor builds both parts and ends with the body collapsed. Clicks reach eventFilter(),
 * which flips the state through setExpanded(); that method alone changes the flag, the body's
 * visibility and the chevron, so the three stay in step.
 */
#include "tessamir/profilez/profile_card_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kRadius = 12;
constexpr int kIconSize = 22;
}  // namespace

ProfileCardW::ProfileCardW(MaterialGlyph icon, const QString& title, const QString& subtitle,
                           QWidget* parent)
    : QWidget(parent), _title(title) {
  const TzmTheme& theme = KitTheme::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);

  _header = new QWidget(this);
  _header->setObjectName(QStringLiteral("card-header"));
  _header->setCursor(Qt::PointingHandCursor);
  // The header is a plain QWidget with no click signal, so the card watches its events.
  _header->installEventFilter(this);
  _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _header->setMinimumHeight(52);
  auto* row = new QHBoxLayout(_header);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(14);
  QLabel* glyph = KitLabels::glyph(icon, kIconSize, theme.color(ColorRole::primary), _header);
  // The labels let the mouse through, so a click on the icon or the text still arrives at the
  // header, the one widget the filter watches.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(glyph);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  QLabel* titleLabel = KitLabels::text(title, _header, theme.textTheme.titleMedium,
                                       theme.color(ColorRole::onSurface));
  titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(titleLabel);
  if (!subtitle.isEmpty()) {
    QLabel* sub = KitLabels::text(subtitle, _header, theme.textTheme.bodyMedium,
                                  theme.color(ColorRole::onSurfaceVariant));
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  _chevron = new QLabel(_header);
  _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(_chevron);
  layout->addWidget(_header);

  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("card-body"));
  _bodyLayout = new QVBoxLayout(_body);
  _bodyLayout->setContentsMargins(16, 0, 16, 12);
  _bodyLayout->setSpacing(8);
  layout->addWidget(_body);
  // Runs last because it needs both the body and the chevron, and it sets the chevron's first
  // picture.
  setExpanded(false);
}

void ProfileCardW::setExpanded(bool expanded) {
  _expanded = expanded;
  _body->setVisible(expanded);
  _chevron->setPixmap(
      KitIcons::tinted(expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, kIconSize,
                       KitTheme::color(ColorRole::onSurfaceVariant)));
}

bool ProfileCardW::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends the release to the widget that was pressed even when the pointer has left it. The
  // position check lets a user drag off the header to cancel.
  if (watched == _header && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      _header->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    setExpanded(!_expanded);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ProfileCardW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerLow));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace tzm
