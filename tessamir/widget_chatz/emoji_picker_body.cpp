/*
 * Shows emoji in tabbed grids, the recent ones first and then one tab per catalog category. The
 * picker body waits behind a spinner until the catalog is there, then creates the tabs with blank
 * pages and builds a grid only when its tab is first shown. A grid with emoji holds one widget
 * that paints all cells itself inside a scroll area, and painting and hit testing share the grid's
 * geometry. A click travels from that widget through the grid's callback to whoever opened the
 * picker. Tab index and page index must stay equal throughout.
 */
#include "tessamir/widget_chatz/emoji_picker_body.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

// The drawn cells of one grid, inside its scroll area.
class EmojiCellsW final : public QWidget {
 public:
  // Created without a parent, since the scroll area adopts it in setWidget. The grid pointer is
  // the way to the emoji list, the geometry and the callback.
  explicit EmojiCellsW(_EmojiGrid* grid) : QWidget(nullptr), _grid(grid) {
    const TzmTheme& theme = KitTheme::current();
    QFont body = theme.font(theme.textTheme.bodyMedium);
    body.setPointSizeF(_EmojiGrid::kEmojiPoints);
    _font = EmojiText::emojiFont(body);
    setCursor(Qt::PointingHandCursor);
  }

  // Rows are rounded up: 25 emoji at width 360 give 8 columns and (25 + 7) / 8 = 4 rows. A gap
  // lies above each row and one below the last, hence rows + 1.
  int heightFor(int width) const {
    const int count = static_cast<int>(_grid->_emojis.size());
    const int columns = _EmojiGrid::columnsFor(width);
    const int rows = (count + columns - 1) / columns;
    const double cell = cellSizeFor(width);
    return static_cast<int>(std::ceil(rows * cell + (rows + 1) * _EmojiGrid::kGap));
  }
  static double cellSizeFor(int width) {
    const int columns = _EmojiGrid::columnsFor(width);
    // There is one gap more than there are columns. The floor of 1 keeps the size positive for a
    // width too small for the gaps, so that dividing by cell plus gap stays valid.
    return std::max(1.0, (width - (columns + 1.0) * _EmojiGrid::kGap) / columns);
  }

  // Index of the cell under a held left button, or -1 for none.
  int pressed = -1;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor pen = KitTheme::color(ColorRole::onSurface);
    const qreal ratio = devicePixelRatioF();
    const int columns = _grid->columns();
    const double step = _grid->cellSize() + _EmojiGrid::kGap;
    // Only the rows in the exposed band are drawn.
    const int firstRow = std::max(0, static_cast<int>((event->rect().top() - _EmojiGrid::kGap) / step));
    // The leading gap is not subtracted here, so this may take in one row too many but does not
    // cut off the last exposed one.
    const int lastRow = static_cast<int>(event->rect().bottom() / step);
    const int count = static_cast<int>(_grid->_emojis.size());
    for (int i = firstRow * columns; i < std::min(count, (lastRow + 1) * columns); ++i) {
      const QRect cell = _grid->cellRect(i);
      if (i == pressed) {
        QColor splash = KitTheme::color(ColorRole::onSurface);
        splash.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(splash);
        // QRect's centre is in whole pixels: a cell 41 wide from 0 gives 20, and the added half
        // reaches the true middle, 20.5.
        p.drawEllipse(QPointF(cell.center()) + QPointF(0.5, 0.5), _EmojiGrid::kSplashRadius,
                      _EmojiGrid::kSplashRadius);
      }
      // A scroll repaints every cell it brings in: pixmaps, not shaped text.
      p.drawPixmap(cell.topLeft(),
                   EmojiText::pixmap(_grid->_emojis.at(i), _font, cell.size(), pen, ratio));
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressed = _grid->cellAt(event->position().toPoint());
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const int at = _grid->cellAt(event->position().toPoint());
    // Cleared before the callback runs, and on each left release, so no splash stays behind when
    // the pointer was dragged off the cell.
    const int was = std::exchange(pressed, -1);
    update();
    if (at >= 0 && at == was && _grid->_chosen) {
      // The callback may close the popup that holds this grid: it is the last thing done.
      auto chosen = _grid->_chosen;
      // Called through the local copy, which stays alive if the grid and its own _chosen go away
      // during the call.
      chosen(_grid->_emojis.at(at));
    }
  }

 private:
  _EmojiGrid* _grid;
  QFont _font;
};

namespace {

// A scroll area whose content follows its width and takes the height its cells need.
class GridScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  EmojiCellsW* cells = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fit();
  }

 public:
  void fit() {
    // Resizes may arrive before the grid has handed over its cells.
    if (!cells) return;
    // The viewport's width leaves out the space a vertical scroll bar takes. The height follows
    // from it, because the width decides the number of columns.
    const int width = viewport()->width();
    cells->resize(width, cells->heightFor(width));
  }
};

}  // namespace

// An empty list gets only a centred text and no cells widget, which is why columns() and
// cellSize() can fall back to the grid's own width.
_EmojiGrid::_EmojiGrid(QStringList emojis, QString emptyText, EmojiChosen chosen, QWidget* parent)
    : QWidget(parent), _emojis(std::move(emojis)), _chosen(std::move(chosen)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (_emojis.isEmpty()) {
    const TzmTheme& theme = KitTheme::current();
    _empty = new QLabel(emptyText, this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(theme.font(theme.textTheme.bodyMedium));
    QColor color = theme.color(ColorRole::onSurface);
    color.setAlphaF(0.7f);
    _empty->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
    layout->addWidget(_empty);
    return;
  }
  auto* scroll = new GridScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // GridScrollArea::fit sizes the cells; a resizable content widget would be stretched by the
  // scroll area itself.
  scroll->setWidgetResizable(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* cells = new EmojiCellsW(this);
  cells->setAutoFillBackground(false);
  scroll->setWidget(cells);
  scroll->cells = cells;
  _scroll = scroll;
  _cells = cells;
  layout->addWidget(scroll);
}

// Both limits are inclusive: 420 gives 10 columns, 419 and 360 give 8, 359 gives 6.
int _EmojiGrid::columnsFor(int width) {
  if (width >= 420) return 10;
  if (width >= 360) return 8;
  return 6;
}

int _EmojiGrid::columns() const { return columnsFor(_cells ? _cells->width() : width()); }

double _EmojiGrid::cellSize() const {
  return EmojiCellsW::cellSizeFor(_cells ? _cells->width() : width());
}

// With 8 columns, index 19 lies in column 3 of row 2. The rectangle is rounded outwards to whole
// pixels, so it can be slightly larger than the computed cell.
QRect _EmojiGrid::cellRect(int index) const {
  const int columns = this->columns();
  const double cell = cellSize();
  const double x = kGap + (index % columns) * (cell + kGap);
  const double y = kGap + (index / columns) * (cell + kGap);
  return QRectF(x, y, cell, cell).toAlignedRect();
}

// The inverse of cellRect, in the coordinates of the cells widget; -1 stands for no cell.
int _EmojiGrid::cellAt(QPoint pos) const {
  const int columns = this->columns();
  const double step = cellSize() + kGap;
  if (pos.x() < kGap || pos.y() < kGap) return -1;
  const int column = static_cast<int>((pos.x() - kGap) / step);
  const int row = static_cast<int>((pos.y() - kGap) / step);
  // Right of the last column the index would already name a cell of the next row.
  if (column >= columns) return -1;
  const int index = row * columns + column;
  // The division counts the gap after a cell as part of it; the rectangle test rejects such
  // points.
  if (index >= _emojis.size() || !cellRect(index).contains(pos)) return -1;
  return index;
}

_EmojiPickerBody::_EmojiPickerBody(OneShot<EmojiCatalogResult> catalog, QStringList recent,
                                   EmojiChosen chosen, QWidget* parent)
    : QWidget(parent), _recent(std::move(recent)), _chosen(std::move(chosen)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A catalog that is already set is shown at once, without a spinner. Otherwise the callback
  // finds the body through a QPointer and does nothing if the picker was closed meanwhile.
  if (!catalog.isSet()) {
    _spinner = new ChatSpinnerW(24, this);
    layout->addWidget(_spinner, 0, Qt::AlignCenter);
    catalog.then([self = QPointer(this)](const EmojiCatalogResult& result) {
      if (self) self->showCatalog(result);
    });
    return;
  }
  showCatalog(*catalog.value());
}

// Meant to run once per body, as each run adds a tab bar and a page stack to the layout. Without a
// catalog in the result only the recent tab appears.
void _EmojiPickerBody::showCatalog(const EmojiCatalogResult& result) {
  if (_spinner) {
    // Hidden at once because deleteLater removes the spinner only when control is back in the
    // event loop.
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
  }
  _catalog = result.catalog;
  const TzmTheme& theme = KitTheme::current();
  _tabs = new QTabBar(this);
  _tabs->setUsesScrollButtons(true);
  _tabs->setExpanding(false);
  _tabs->setDrawBase(false);
  _tabs->setElideMode(Qt::ElideNone);
  _tabs->setFont(theme.font(theme.textTheme.titleSmall));
  QColor unselected = theme.color(ColorRole::onSurface);
  unselected.setAlphaF(0.65f);
  const QString primary = cssRgba(theme.color(ColorRole::primary));
  _tabs->setStyleSheet(
      QStringLiteral("QTabBar::tab { color: %1; background: transparent; border: none;"
                     " border-bottom: 2px solid transparent; padding: 6px 10px; }"
                     "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
          .arg(cssRgba(unselected), primary));
  _tabs->addTab(kRecentTitle);
  if (_catalog) {
    for (const EmojiCategory& category : *_catalog) {
      // A title is data: its "&" ("Food & Drink") is no shortcut mark.
      _tabs->addTab(QString(category.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
  }
  _pages = new QStackedWidget(this);
  // One blank page per tab keeps the indexes equal: 0 is the recent page, category n sits at n +
  // 1.
  for (int i = 0; i < _tabs->count(); ++i) _pages->addWidget(new QWidget(_pages));
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(_tabs);
  layout->addSpacing(kTabGap);
  layout->addWidget(_pages, 1);
  // Opens on the first category when there are no recent emoji to show.
  const bool openOnCategory = _recent.isEmpty() && _catalog && !_catalog->isEmpty();
  const int first = openOnCategory ? 1 : 0;
  _tabs->setCurrentIndex(first);
  // Called directly: the signal is connected only afterwards, and for index 0 the tab bar would
  // report no change anyway.
  showTab(first);
  connect(_tabs, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
}

// Returns the grid of a tab, building it on first use, or null before the catalog is shown and for
// an index out of range, such as the -1 of a tab bar without a current tab. Pages above 0 exist
// only for categories, so index - 1 is valid in the catalog.
_EmojiGrid* _EmojiPickerBody::page(int index) {
  if (!_pages || index < 0 || index >= _pages->count()) return nullptr;
  if (auto* grid = qobject_cast<_EmojiGrid*>(_pages->widget(index))) return grid;
  // The placeholder gives way to the grid, built now.
  _EmojiGrid* grid =
      index == 0 ? new _EmojiGrid(_recent, kNoRecent, _chosen)
                 : new _EmojiGrid(_catalog->at(index - 1).emojis, kNoEmojis, _chosen);
  QWidget* placeholder = _pages->widget(index);
  // The grid takes the placeholder's index and pushes it one further; removing the placeholder
  // then puts the later pages back in their places.
  _pages->insertWidget(index, grid);
  _pages->removeWidget(placeholder);
  placeholder->deleteLater();
  return grid;
}

// Counts the pages that already hold a grid; 0 while the spinner is still up.
int _EmojiPickerBody::builtPages() const {
  int built = 0;
  for (int i = 0; _pages && i < _pages->count(); ++i) {
    if (qobject_cast<_EmojiGrid*>(_pages->widget(i))) ++built;
  }
  return built;
}

void _EmojiPickerBody::showTab(int index) {
  if (!_pages) return;
  _EmojiGrid* grid = page(index);
  if (grid) _pages->setCurrentWidget(grid);
}

}  // namespace tzm
