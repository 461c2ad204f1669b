#include "tessamir/channelz/invite_card_w.h"

#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr QMargins kPadding(10, 8, 6, 8);
constexpr int kRadius = 8;
constexpr int kRowGap = 6;
constexpr int kLineGap = 2;
constexpr int kFactGap = 8;
constexpr int kWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

}  // namespace

struct InviteCardW::Fonts {
  QFont small;
  QFont code;
  QFont value;

  Fonts() {
    const TzmTheme& theme = KitTheme::current();
    const TextStyle smallStyle = KitLabels::sized(theme.textTheme.bodyMedium, 12);
    small = theme.font(smallStyle);
    code = theme.font(theme.textTheme.bodyMedium);
    code.setFamilies({QStringLiteral("monospace")});
    value = theme.font(KitLabels::bold(smallStyle, 600));
  }
};

InviteCardW::InviteCardW(QString code, std::array<Fact, 3> facts, const QIcon& copyIcon,
                         std::function<void()> copy, QWidget* parent)
    : QWidget(parent), _code(std::move(code)), _facts(std::move(facts)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  _copy = new QToolButton(this);
  _copy->setObjectName(QStringLiteral("copy"));
  _copy->setAutoRaise(true);
  _copy->setToolTip(QStringLiteral("Copy to clipboard"));
  _copy->setIcon(copyIcon);
  connect(_copy, &QToolButton::clicked, this, [copy = std::move(copy)] { copy(); });
}

const InviteCardW::Geometry& InviteCardW::geometryFor(int width) const {
  _laidOutWidth = width;
  if (auto found = _geometries.constFind(width); found != _geometries.cend()) return *found;
  const Fonts fonts;
  auto* self = const_cast<InviteCardW*>(this);
  const QFontMetrics small(fonts.small, self);
  const QFontMetrics mono(fonts.code, self);
  const QFontMetrics value(fonts.value, self);
  const QSize button = _copy->sizeHint();
  const int inner = std::max(1, width - kPadding.left() - kPadding.right());
  Geometry g;
  int y = kPadding.top();
  // The code beside the copy button.
  const int codeWidth = std::max(1, inner - kRowGap - button.width());
  g.codeLabel = QRect(kPadding.left(), y, codeWidth, small.height());
  // Short texts fit one line; only longer ones need the costlier wrapped measure.
  if (_advances[0] < 0) {
    _advances[0] = mono.horizontalAdvance(_code);
    for (int i = 0; i < 3; ++i) _advances[i + 1] = value.horizontalAdvance(_facts[i].value);
  }
  auto textHeight = [](const QFontMetrics& metrics, int advance, int width, const QString& text) {
    if (advance <= width) return metrics.height();
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), kWrap, text).height();
  };
  const int codeHeight =
      std::min(textHeight(mono, _advances[0], codeWidth, _code), mono.lineSpacing() * 2);
  g.code = QRect(kPadding.left(), g.codeLabel.bottom() + 1 + kLineGap, codeWidth, codeHeight);
  y += std::max(g.code.bottom() + 1 - y, button.height()) + kRowGap;
  // The facts in three equal columns.
  const int column = std::max(1, (inner - 2 * kFactGap) / 3);
  int valuesHeight = 0;
  for (int i = 0; i < 3; ++i) {
    valuesHeight =
        std::max(valuesHeight, textHeight(value, _advances[i + 1], column, _facts[i].value));
  }
  for (int i = 0; i < 3; ++i) {
    const int x = kPadding.left() + i * (column + kFactGap);
    g.factLabels[i] = QRect(x, y, column, small.height());
    g.factValues[i] = QRect(x, y + small.height() + kLineGap, column, valuesHeight);
  }
  g.height = y + small.height() + kLineGap + valuesHeight + kPadding.bottom();
  return *_geometries.insert(width, g);
}

int InviteCardW::heightForWidth(int width) const {
  return geometryFor(width).height;
}

QSize InviteCardW::sizeHint() const {
  const int width = _laidOutWidth > 0 ? _laidOutWidth : 360;
  return {width, heightForWidth(width)};
}

QSize InviteCardW::minimumSizeHint() const {
  return {kPadding.left() + kPadding.right() + _copy->sizeHint().width(), 0};
}

void InviteCardW::resizeEvent(QResizeEvent*) {
  const QSize button = _copy->sizeHint();
  _copy->setGeometry(width() - kPadding.right() - button.width(), kPadding.top(), button.width(),
                     button.height());
}

void InviteCardW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  const Geometry& g = geometryFor(width());
  const Fonts fonts;
  const QColor muted = theme.color(ColorRole::onSurfaceVariant);
  const QColor ink = theme.color(ColorRole::onSurface);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(ColorRole::surfaceContainerHighest));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.setFont(fonts.small);
  painter.setPen(muted);
  painter.drawText(g.codeLabel, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invite Code"));
  for (int i = 0; i < 3; ++i) {
    painter.drawText(g.factLabels[i], Qt::AlignLeft | Qt::AlignVCenter, _facts[i].label);
  }
  painter.setPen(ink);
  painter.save();
  painter.setClipRect(g.code);
  painter.setFont(fonts.code);
  painter.drawText(g.code, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _code);
  painter.restore();
  painter.setFont(fonts.value);
  for (int i = 0; i < 3; ++i) {
    painter.drawText(g.factValues[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     _facts[i].value);
  }
}

}  // namespace tzm
