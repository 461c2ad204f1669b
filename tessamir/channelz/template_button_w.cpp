/*
 * Draws a tile whose look follows one number, the value of _select, from 0 for plain to 1 for
 * selected. setSelected runs the animation up or down, each tick makes applyColours recolour the
 * labels and buttons and ask for a repaint, and paintEvent blends the card from the same number.
 * The two tool buttons answer their own clicks, while a release on the rest of the tile runs
 * onTap. The title is fitted again on each resize, because how much of it shows depends on the
 * label's width.
 */
#include "tessamir/channelz/template_button_w.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kRadius = 16;
constexpr int kShadow = 4;  // room kept around the card for the raised shadow
constexpr int kActionIcon = 20;

// Blends each channel in a straight line, alpha included: a red of 0.2 going to 0.6 is 0.4 at a
// share of 0.5. Share 0 returns the first colour and 1 the second.
QColor mix(const QColor& from, const QColor& to, double share) {
  const auto at = [share](double a, double b) { return a + (b - a) * share; };
  return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())),
                          static_cast<float>(at(from.greenF(), to.greenF())),
                          static_cast<float>(at(from.blueF(), to.blueF())),
                          static_cast<float>(at(from.alphaF(), to.alphaF())));
}

// Comes without an icon, since the colour depends on the selection; applyColours sets it. The
// button shows no text, so the tip also serves as its accessible name.
QToolButton* actionButton(MaterialGlyph glyph, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize({kActionIcon, kActionIcon});
  button->setProperty("glyph", static_cast<int>(glyph));
  return button;
}

// A grid of a hundred tiles would otherwise draw the same few glyphs hundreds of times.
QPixmap glyphPixmap(MaterialGlyph glyph, int size, const QColor& color) {
  // Whatever changes the picture has to be in the key, or one tile would get another's glyph. Each
  // in-between colour of a fade makes an entry of its own, and tiles fading through the same
  // colours share them.
  const QString key = QStringLiteral("tile-glyph-%1-%2-%3")
                          .arg(static_cast<int>(glyph))
                          .arg(size)
                          .arg(color.rgba(), 0, 16);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = KitIcons::tinted(glyph, size, color);
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

}  // namespace

TemplateButton::TemplateButton(TileData data, QWidget* parent)
    : QWidget(parent),
      _data(std::move(data)),
      _select(new AnimationController(kSelectDuration, this)) {
  setObjectName(QStringLiteral("template-tile"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(_data.title);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const TzmTheme& theme = KitTheme::current();

  auto* layout = new QVBoxLayout(this);
  // The shadow room is added on each side, so the contents keep their distance from the card's
  // edge and not from the widget's: 12 left, 16 top, 8 right and 8 bottom.
  layout->setContentsMargins(kShadow + 8, kShadow + 12, kShadow + 4, kShadow + 4);
  layout->setSpacing(4);
  // This stretch and the equal one after the texts share the spare height, which centres icon and
  // texts above the button row.
  layout->addStretch(1);
  _icon = new QLabel(this);
  _icon->setAlignment(Qt::AlignCenter);
  _icon->setProperty("glyph", static_cast<int>(_data.icon));
  layout->addWidget(_icon, 0, Qt::AlignHCenter);
  // The invalid colour is a placeholder; applyColours puts the real one into the label's palette.
  _title = KitLabels::text(_data.title, this, KitLabels::bold(theme.textTheme.titleSmall, 600),
                           QColor());
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  _title->setObjectName(QStringLiteral("tile-title"));
  layout->addWidget(_title);
  if (_data.subtitle) {
    _subtitle = KitLabels::text(*_data.subtitle, this,
                                KitLabels::sized(theme.textTheme.bodyMedium, 12), QColor());
    _subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(_subtitle);
  }
  layout->addStretch(1);
  auto* actions = new QHBoxLayout();
  _quick = actionButton(MaterialGlyph::bolt, QStringLiteral("Quick create"), this);
  _customise = actionButton(MaterialGlyph::tune, QStringLiteral("Customise profile"), this);
  actions->addWidget(_quick);
  actions->addStretch(1);
  actions->addWidget(_customise);
  layout->addLayout(actions);
  connect(_quick, &QToolButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a tile without this callback has to ignore the
    // click.
    if (_data.onQuickCreate) _data.onQuickCreate();
  });
  connect(_customise, &QToolButton::clicked, this, [this] {
    if (_data.onCustomise) _data.onCustomise();
  });
  connect(_select, &AnimationController::ticked, this, [this] { applyColours(); });
  // Sets the starting look outright, so a tile created as selected does not fade in. The call
  // below then colours the children whether or not setting the value ticks.
  _select->setValue(_data.isSelected ? 1 : 0);
  applyColours();
}

// A repeated call with the same state leaves a running fade alone. The flag in _data changes at
// once, while selectedShare follows over the length of the fade.
void TemplateButton::setSelected(bool selected) {
  if (selected == _data.isSelected) return;
  _data.isSelected = selected;
  if (selected) {
    _select->forward();
  } else {
    _select->reverse();
  }
}

double TemplateButton::selectedShare() const {
  return _select->value();
}

// Reads the theme's colours anew on each call and needs _icon, _title and both buttons to exist,
// so the constructor calls it last. The closing update() is for the card, which paintEvent draws
// and no child would repaint.
void TemplateButton::applyColours() {
  const double share = _select->value();
  const QColor text = mix(KitTheme::color(ColorRole::onSurface),
                          KitTheme::color(ColorRole::onPrimaryContainer), share);
  const QColor iconColour = mix(KitTheme::color(ColorRole::primary),
                                KitTheme::color(ColorRole::onPrimaryContainer), share);
  _icon->setPixmap(glyphPixmap(_data.icon, kIconSize, iconColour));
  const auto paintText = [&text](QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
  };
  paintText(_title);
  if (_subtitle) paintText(_subtitle);
  const QColor actionColour = mix(KitTheme::color(ColorRole::onSurfaceVariant),
                                  KitTheme::color(ColorRole::onPrimaryContainer), share);
  _quick->setIcon(QIcon(glyphPixmap(MaterialGlyph::bolt, kActionIcon, actionColour)));
  _customise->setIcon(QIcon(glyphPixmap(MaterialGlyph::tune, kActionIcon, actionColour)));
  update();
}

void TemplateButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At most two lines of title, the rest cut with an ellipsis.
  const QFontMetrics metrics(_title->font());
  const int lineWidth = qMax(1, _title->width());
  // Starts from the full title and not from the label's present text, so a wider tile gets back
  // the words a narrow one had cut.
  QString shown = _data.title;
  if (metrics.boundingRect(QRect(0, 0, lineWidth, 10000), Qt::TextWordWrap, shown).height() >
      2 * metrics.lineSpacing()) {
    // Measured with the ellipsis attached, because that character alone can push the text onto a
    // third line. With a line spacing of 18 the limit is 36. A width too small for any text ends
    // with the ellipsis alone.
    while (!shown.isEmpty() && metrics.boundingRect(QRect(0, 0, lineWidth, 10000), Qt::TextWordWrap,
                                                    shown + QChar(0x2026))
                                       .height() > 2 * metrics.lineSpacing()) {
      shown.chop(1);
    }
    shown += QChar(0x2026);
  }
  // Setting a label's text can set off another layout pass, so unchanged text is left alone.
  if (_title->text() != shown) _title->setText(shown);
}

void TemplateButton::paintEvent(QPaintEvent*) {
  const double share = _select->value();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
  if (share > 0) {
    QColor shadow = KitTheme::color(ColorRole::shadow);
    // Paints from the widest outline inward, each shape over the last, so the shadow is darkest at
    // the card. When fully selected, four layers of 0.05 add up to about 0.19 there. Each outline
    // sits one pixel low, and the widest reaches 4 below the card, just the room kShadow keeps.
    for (int i = kShadow; i > 0; --i) {
      shadow.setAlphaF(static_cast<float>(0.05 * share));
      QPainterPath path;
      path.addRoundedRect(card.adjusted(-i + 1, -i + 2, i - 1, i), kRadius + i, kRadius + i);
      painter.fillPath(path, shadow);
    }
  }
  const QColor fill =
      mix(KitTheme::color(ColorRole::surface), KitTheme::color(ColorRole::primaryContainer), share);
  const QColor border =
      mix(KitTheme::color(ColorRole::outlineVariant), KitTheme::color(ColorRole::primary), share);
  // The border grows from 1 to 2 pixels along with the fade.
  painter.setPen(QPen(border, 1 + share));
  painter.setBrush(fill);
  painter.drawRoundedRect(card, kRadius, kRadius);
}

void TemplateButton::mouseReleaseEvent(QMouseEvent* event) {
  // The widget pressed on also gets the release when the pointer has left it, so the position test
  // lets a user cancel by dragging off the tile.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      _data.onTap) {
    auto tap = _data.onTap;  // may rebuild the grid and delete this tile
    // The local copy keeps the function alive while it runs even if the tile is gone. No member
    // may be touched after this call, hence the return ahead of the base handler.
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace tzm
