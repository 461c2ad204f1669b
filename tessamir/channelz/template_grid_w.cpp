/*
 * Lays out, paints and hit-tests square tiles, and answers the item questions of the painted-items
 * base class. An item number packs a tile index and a control, and the item overrides unpack it
 * and pass it to the tile methods. Painting, hit-testing and scrolling share tileRect() and
 * controlRect(), so what is drawn and what is clicked stay in step. Selection lives in the tiles,
 * while the controllers in `_select` only drive the fade. Cut titles are cached for one text width
 * and one set of fonts, and dropped when either changes.
 */
#include "tessamir/channelz/template_grid_w.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

// Lies between columns and between rows only; the outer edges get none.
constexpr int kGap = 12;
constexpr int kRadius = 16;
constexpr int kShadow = 4;  // room kept around the card for the raised shadow
// The tile's content inside its shadow: icon, texts, and the buttons' row at the bottom.
constexpr QMargins kPadding(kShadow + 8, kShadow + 12, kShadow + 4, kShadow + 4);
constexpr int kSpacing = 4;
constexpr int kButton = 28;
constexpr int kActionIcon = 20;
// Sets the minimum width of the grid: 2 * 96 + 12 = 204.
constexpr int kMinColumn = 96;
// Shared by measuring and drawing: with different flags a title could wrap differently from the
// height reserved for it.
constexpr int kTitleFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// Blends each channel, alpha included, in a straight line: share 0 gives `from`, share 1 gives
// `to`, and 0.25 between 0.2 and 0.6 gives 0.3.
QColor mix(const QColor& from, const QColor& to, double share) {
  const auto at = [share](double a, double b) { return a + (b - a) * share; };
  return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())),
                          static_cast<float>(at(from.greenF(), to.greenF())),
                          static_cast<float>(at(from.blueF(), to.blueF())),
                          static_cast<float>(at(from.alphaF(), to.alphaF())));
}

// A grid of a hundred tiles would otherwise draw the same few glyphs hundreds of times.
QPixmap glyphPixmap(MaterialGlyph glyph, int size, const QColor& color) {
  // Glyph, size and colour all belong in the key, as the cache is shared by the whole application.
  // During a fade each blended colour gets an entry of its own.
  const QString key = QStringLiteral("tile-glyph-%1-%2-%3")
                          .arg(static_cast<int>(glyph))
                          .arg(size)
                          .arg(color.rgba(), 0, 16);
  QPixmap pixmap;
  // The cache may drop entries at any time, so a miss is normal and the pixmap is made again.
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = KitIcons::tinted(glyph, size, color);
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

}  // namespace

// The theme's fonts as they were when this was built. Measuring and painting both read them here,
// so a theme change takes effect for both at once, in changeEvent().
struct TemplateGridW::Fonts {
  QFont title;
  QFont subtitle;

  Fonts() {
    const TzmTheme& theme = KitTheme::current();
    title = theme.font(KitLabels::bold(theme.textTheme.titleSmall, 600));
    subtitle = theme.font(KitLabels::sized(theme.textTheme.bodyMedium, 12));
  }
};

TemplateGridW::TemplateGridW(QList<Tile> tiles, QWidget* parent)
    : PaintedItemsW(parent), _tiles(std::move(tiles)), _fonts(std::make_shared<const Fonts>()) {
  setObjectName(QStringLiteral("wizard-template-grid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Lets a layout ask heightForWidth(), as the side of the square tiles, and so the height,
  // depends on the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // An empty grid has nothing to land on, so Tab passes it by.
  setFocusPolicy(_tiles.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
  exposeItems(QAccessible::List);
}

TemplateGridW::~TemplateGridW() = default;

int TemplateGridW::indexOf(const QString& title) const {
  for (int i = 0; i < _tiles.size(); ++i) {
    if (_tiles[i].title == title) return i;
  }
  return -1;
}

void TemplateGridW::setSelected(int index, bool selected) {
  // An unchanged choice returns early, so repeating a call neither creates a controller nor
  // restarts a fade.
  if (index < 0 || index >= _tiles.size() || _tiles[index].isSelected == selected) return;
  _tiles[index].isSelected = selected;
  // A controller only for tiles whose choice changed: most never animate.
  AnimationController*& select = _select[index];
  if (!select) {
    select = new AnimationController(kSelectDuration, this);
    // A new controller starts at the old look: 0 when the tile is being selected, 1 when it is
    // being deselected. A later change reuses the controller without setting its value here.
    select->setValue(selected ? 0 : 1);
    // The rectangle is worked out at each tick, so a resize during the fade still repaints the
    // right place.
    connect(select, &AnimationController::ticked, this, [this, index] { update(tileRect(index)); });
  }
  if (selected) {
    select->forward();
  } else {
    select->reverse();
  }
}

double TemplateGridW::selectedShare(int index) const {
  if (index < 0 || index >= _tiles.size()) return 0;
  // value() does not insert, so asking about a tile that never changed leaves `_select` as it is;
  // such a tile takes its look straight from its flag.
  if (AnimationController* select = _select.value(index)) return select->value();
  return _tiles[index].isSelected ? 1 : 0;
}

int TemplateGridW::columnWidth(int width) const {
  // A width of 340 gives (340 - 12) / 2 = 164. An odd pixel stays unused at the right, and the
  // minimum of 1 keeps tiles from becoming empty in a very narrow grid.
  return std::max(1, (width - kGap) / 2);
}

QRect TemplateGridW::tileRect(int index) const {
  if (index < 0 || index >= _tiles.size()) return {};
  const int side = columnWidth(width());
  // With a side of 164, tile 3 is in column 1 of row 1 and starts at (176, 176).
  return {(index % 2) * (side + kGap), (index / 2) * (side + kGap), side, side};
}

QRect TemplateGridW::controlRect(int index, Control control) const {
  const QRect tile = tileRect(index);
  if (tile.isNull() || control == Control::tile) return tile;
  const QRect content = tile.marginsRemoved(kPadding);
  // QRect's bottom() and right() are the last pixel inside, hence the + 1. In a tile at the origin
  // with side 164 the content spans 12 to 155 across and 16 to 155 down, so the buttons start at y
  // = 128, at x = 12 and x = 128.
  const int top = content.bottom() + 1 - kButton;
  if (control == Control::quickCreate) return {content.left(), top, kButton, kButton};
  return {content.right() + 1 - kButton, top, kButton, kButton};
}

QString TemplateGridW::controlName(int index, Control control) const {
  if (index < 0 || index >= _tiles.size()) return {};
  switch (control) {
    case Control::quickCreate:
      return QStringLiteral("Quick create");
    case Control::customise:
      return QStringLiteral("Customise profile");
    case Control::tile:
      break;
  }
  return _tiles[index].title;
}

std::optional<std::pair<int, TemplateGridW::Control>> TemplateGridW::focusedControl() const {
  const std::optional<int> focused = focusedItem();
  if (!focused) return std::nullopt;
  // Item 5 gives tile 5 / 3 = 1 and control 5 % 3 = 2, customise.
  return std::pair{*focused / kControls, controlOf(*focused)};
}

void TemplateGridW::activate(int index, Control control) {
  if (index < 0 || index >= _tiles.size()) return;
  const Tile& tile = _tiles[index];
  // Copied: the wizard may rebuild its pages, and drop this grid, from within.
  std::function<void()> action = control == Control::tile          ? tile.onTap
                                 : control == Control::quickCreate ? tile.onQuickCreate
                                                                   : tile.onCustomise;
  // Must stay the last step: after the call the grid, and `tile` with it, may be gone. A tile may
  // leave a callback unset, and then nothing happens.
  if (action) action();
}

int TemplateGridW::heightForWidth(int width) const {
  if (_tiles.isEmpty()) return 0;
  const int side = columnWidth(width);
  // Rounds up, so a single last tile still gets a full row: 5 tiles make 3 rows.
  const auto rows = static_cast<int>((_tiles.size() + 1) / 2);
  return rows * side + (rows - 1) * kGap;
}

QSize TemplateGridW::sizeHint() const {
  // The current width keeps the hinted height in line with the tiles as laid out; without a width,
  // two columns of 160 give 332.
  const int width = this->width() > 0 ? this->width() : 2 * 160 + kGap;
  return {width, heightForWidth(width)};
}

QSize TemplateGridW::minimumSizeHint() const {
  return {2 * kMinColumn + kGap, 0};
}

QRect TemplateGridW::itemRect(int item) const {
  return controlRect(item / kControls, controlOf(item));
}

void TemplateGridW::activateItem(int item) {
  activate(item / kControls, controlOf(item));
}

QString TemplateGridW::itemName(int item) const {
  return controlName(item / kControls, controlOf(item));
}

QString TemplateGridW::itemDescription(int item) const {
  if (controlOf(item) != Control::tile) return {};
  // `item` must be valid here, as at() does not accept an index outside the list.
  return _tiles.at(item / kControls).subtitle.value_or(QString());
}

QAccessible::Role TemplateGridW::itemRole(int item) const {
  return controlOf(item) == Control::tile ? QAccessible::ListItem : QAccessible::Button;
}

std::optional<bool> TemplateGridW::itemSelected(int item) const {
  // No value says that a button cannot be selected at all, which differs from a tile that is
  // merely not selected.
  if (controlOf(item) != Control::tile) return std::nullopt;
  return _tiles.at(item / kControls).isSelected;
}

QString TemplateGridW::itemToolTip(int item) const {
  // The tile shows its title; its icon-only buttons name themselves.
  return controlOf(item) == Control::tile ? QString() : itemName(item);
}

int TemplateGridW::itemAt(QPoint pos) const {
  const int side = columnWidth(width());
  const int column = pos.x() / (side + kGap);
  const int row = pos.y() / (side + kGap);
  // The sign is checked separately because integer division rounds towards zero: x = -5 would
  // otherwise count as column 0.
  if (pos.x() < 0 || pos.y() < 0 || column > 1) return -1;
  const int index = row * 2 + column;
  // The division counts a gap as part of the tile before it, so the rectangle decides. With a side
  // of 164, x = 170 gives column 0, but tile 0 ends at 163 and the answer is -1.
  if (index >= _tiles.size() || !tileRect(index).contains(pos)) return -1;
  // Buttons come first, as they lie inside the tile's rectangle and the tile would otherwise take
  // their clicks.
  for (Control control : {Control::quickCreate, Control::customise}) {
    if (controlRect(index, control).contains(pos)) return item(index, control);
  }
  return item(index, Control::tile);
}

QRect TemplateGridW::itemDirtyRect(int item) const {
  // A button's look lives in its tile's colours too: the whole tile is little to paint.
  return tileRect(item / kControls);
}

QRect TemplateGridW::itemScrollRect(int item) const {
  // The whole tile is brought into view even for a button, so its title is seen along with it.
  return tileRect(item / kControls);
}

void TemplateGridW::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    _fonts = std::make_shared<const Fonts>();
    // The cached cuts were measured with the old fonts. Tile sizes do not depend on the font, so a
    // repaint is enough and no new layout is asked for.
    _titles.clear();
    update();
  }
  QWidget::changeEvent(event);
}

QString TemplateGridW::shownTitle(int index) const {
  if (index < 0 || index >= _tiles.size()) return {};
  return shownTitle(index, tileRect(index).marginsRemoved(kPadding).width());
}

// The reference points into the cache and holds only until the cache next changes, so use it
// before asking for another title.
const QString& TemplateGridW::shownTitle(int index, int textWidth) const {
  // One width serves the whole cache, as all tiles are equally wide; a resize that alters it drops
  // every cut at once.
  if (textWidth != _titlesWidth) {
    _titles.clear();
    _titlesWidth = textWidth;
  }
  auto found = _titles.constFind(index);
  if (found != _titles.cend()) return *found;
  const QFontMetrics metrics(_fonts->title);
  const QRect bounds(0, 0, std::max(1, textWidth), 1 << 20);
  // Measured, not twice the line spacing: fonts with a negative leading make that too small.
  const int twoLines = metrics.boundingRect(bounds, kTitleFlags, QStringLiteral("A\nA")).height();
  QString shown = _tiles[index].title;
  if (metrics.boundingRect(bounds, kTitleFlags, shown).height() > twoLines) {
    // The ellipsis is measured along with the text, since it can itself push a word onto a third
    // line. Should nothing fit, the loop stops at the empty string and the ellipsis alone remains.
    while (!shown.isEmpty() &&
           metrics.boundingRect(bounds, kTitleFlags, shown + QChar(0x2026)).height() > twoLines) {
      shown.chop(1);
    }
    shown += QChar(0x2026);
  }
  return *_titles.insert(index, shown);
}

void TemplateGridW::paintEvent(QPaintEvent* event) {
  if (_tiles.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const int side = columnWidth(width());
  // With a side of 164, a dirty strip from y = 200 to 399 touches rows 200 / 176 = 1 to 399 / 176
  // = 2.
  const int firstRow = std::max(0, dirty.top() / (side + kGap));
  const int lastRow = dirty.bottom() / (side + kGap);
  for (int row = firstRow; row <= lastRow; ++row) {
    // The upper bound covers both a half-filled last row and rows below the last tile, for which
    // the loop does not run.
    for (int index = row * 2; index < std::min<qsizetype>(_tiles.size(), row * 2 + 2); ++index) {
      if (tileRect(index).intersects(dirty)) paintTile(painter, index);
    }
  }
}

void TemplateGridW::paintTile(QPainter& painter, int index) const {
  const Tile& tile = _tiles[index];
  const Fonts& fonts = *_fonts;
  const double share = selectedShare(index);
  const QRect rect = tileRect(index);
  const QRectF card = QRectF(rect).adjusted(kShadow, kShadow, -kShadow, -kShadow);
  if (share > 0) {
    QColor shadow = KitTheme::color(ColorRole::shadow);
    shadow.setAlphaF(static_cast<float>(0.05 * share));
    // Four translucent layers, widest first, add up to a soft edge that is denser near the card.
    // The widest reaches 3 pixels sideways, 2 up and 4 down, so it stays within the kShadow room
    // and inside the tile's rectangle.
    for (int i = kShadow; i > 0; --i) {
      QPainterPath path;
      path.addRoundedRect(card.adjusted(-i + 1, -i + 2, i - 1, i), kRadius + i, kRadius + i);
      painter.fillPath(path, shadow);
    }
  }
  const QColor fill =
      mix(KitTheme::color(ColorRole::surface), KitTheme::color(ColorRole::primaryContainer), share);
  const QColor border =
      mix(KitTheme::color(ColorRole::outlineVariant), KitTheme::color(ColorRole::primary), share);
  painter.setPen(QPen(border, 1 + share));
  painter.setBrush(fill);
  painter.drawRoundedRect(card, kRadius, kRadius);
  // Without focus focusedItem() is empty, which equals no item number, so no ring is drawn.
  if (focusedItem() == item(index, Control::tile)) {
    paintFocusRing(painter, card.adjusted(-2, -2, 2, 2), kRadius + 2,
                   KitTheme::color(ColorRole::primary));
  }

  // Icon, title and subtitle centred in the room above the buttons.
  const QRect content = rect.marginsRemoved(kPadding);
  const QString& title = shownTitle(index, content.width());
  const QFontMetrics titleMetrics(fonts.title);
  const int titleHeight =
      titleMetrics.boundingRect(QRect(0, 0, content.width(), 1 << 20), kTitleFlags, title).height();
  const int subtitleHeight = tile.subtitle ? QFontMetrics(fonts.subtitle).height() : 0;
  const int block =
      kIconSize + kSpacing + titleHeight + (tile.subtitle ? kSpacing + subtitleHeight : 0);
  const int room = content.height() - kSpacing - kButton;
  // With a side of 164 the room is 140 - 4 - 28 = 108. An icon with a 40-pixel title takes 92 and
  // starts 8 down; a block taller than the room starts at the top instead of above it.
  int y = content.top() + std::max(0, (room - block) / 2);
  const QColor iconColour = mix(KitTheme::color(ColorRole::primary),
                                KitTheme::color(ColorRole::onPrimaryContainer), share);
  // The centre of an even width is rounded down, hence the + 1: for content from 12 to 155 it is
  // 83, and the icon starts at 60 with 48 pixels free on either side.
  painter.drawPixmap(QPoint(content.center().x() - kIconSize / 2 + 1, y),
                     glyphPixmap(tile.icon, kIconSize, iconColour));
  y += kIconSize + kSpacing;
  const QColor text = mix(KitTheme::color(ColorRole::onSurface),
                          KitTheme::color(ColorRole::onPrimaryContainer), share);
  painter.setPen(text);
  painter.setFont(fonts.title);
  painter.drawText(QRect(content.left(), y, content.width(), titleHeight), kTitleFlags, title);
  y += titleHeight + kSpacing;
  if (tile.subtitle) {
    painter.setFont(fonts.subtitle);
    // No wrapping here, as the height set aside is that of one line.
    painter.drawText(QRect(content.left(), y, content.width(), subtitleHeight),
                     Qt::AlignHCenter | Qt::AlignTop, *tile.subtitle);
  }

  const QColor actionColour = mix(KitTheme::color(ColorRole::onSurfaceVariant),
                                  KitTheme::color(ColorRole::onPrimaryContainer), share);
  for (Control control : {Control::quickCreate, Control::customise}) {
    const QRect button = controlRect(index, control);
    // Painted before the glyph so that the layer lies beneath it.
    paintIconButtonLayer(painter, button, item(index, control), text);
    const MaterialGlyph glyph =
        control == Control::quickCreate ? MaterialGlyph::bolt : MaterialGlyph::tune;
    // The same rounding as for the large icon: a button from 12 to 39 has its centre at 25, so the
    // glyph covers 16 to 35 with 4 pixels on each side.
    painter.drawPixmap(button.center() - QPoint(kActionIcon / 2 - 1, kActionIcon / 2 - 1),
                       glyphPixmap(glyph, kActionIcon, actionColour));
  }
}

}  // namespace tzm
