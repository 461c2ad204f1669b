/*
 * Lets the user pick a palette colour in a modal sheet and hands it back to an awaiting coroutine.
 * ColorPickerSheetContent owns the state, the colour list plus a selected index, and ColorGridW
 * holds a copy that it paints and hit-tests. A tap travels from the grid's cellTapped to select(),
 * which changes the index and pushes both values back through _redraw(). Save closes the modal
 * with a QVariant holding the colour, and showColorPickerSheet unpacks it into an optional.
 */
#include "tessamir/settingz/color_picker_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "tessamir/notify/app_notifier.h"
#include "tessamir/theme/theme_factory.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"

namespace tzm {

namespace {

constexpr double kSelectedBorder = 3;
constexpr double kBorder = 0.5;
constexpr int kShuffleIcon = 24;

// Undoes the sRGB gamma for one channel in 0 to 1: a straight line near black, a power curve above
// it. 188/255 = 0.737 becomes about 0.503.
double linear(double channel) {
  return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The relative luminance of sRGB (WCAG), 0 for black to 1 for white.
double relativeLuminance(const QColor& color) {
  // The weights add up to 1, so white gives 1. Alpha plays no part.
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
         0.0722 * linear(color.blueF());
}

}  // namespace

QColor _getContrastingColor(const QColor& color) {
  return relativeLuminance(color) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

QCoro::Task<std::optional<QColor>> showColorPickerSheet(AppNotifier* notifier, QWidget* context) {
  const QVariant chosen =
      co_await StyledSheetContainer::show(context, new ColorPickerSheetContent(notifier));
  // A close without a colour ends up here as nullopt, so the caller need not tell a real choice
  // from a default QColor.
  if (!chosen.isValid() || !chosen.canConvert<QColor>()) co_return std::nullopt;
  co_return chosen.value<QColor>();
}

// ---- grid

ColorGridW::ColorGridW(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("color-grid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Cells are square, so the grid's height depends on the width it is given.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The index is not checked here: one outside the list matches no cell and simply draws no mark.
void ColorGridW::setColors(QList<QColor> colors, std::optional<int> selected) {
  _colors = std::move(colors);
  _selected = selected;
  // A new count can change the number of rows and so the height; a shuffle keeps the size and
  // needs the repaint alone.
  updateGeometry();
  update();
}

int ColorGridW::rows() const {
  // Division rounded up: 128 colours give 143 / 16 = 8 rows, 17 give 2, none give 0.
  return static_cast<int>((_colors.size() + kColumns - 1) / kColumns);
}

double ColorGridW::cellSize(int width) const {
  // The 15 gaps take 60 pixels first: width 368 leaves 308 / 16 = 19.25 per cell. Below 60 the
  // result would be negative, hence the floor of 0.
  return std::max(0.0, (width - (kColumns - 1) * kSpacing) / double(kColumns));
}

int ColorGridW::heightForWidth(int width) const {
  const int n = rows();
  // Without this an empty grid would come out at -4, from the (n - 1) gaps. At width 368, 8 rows
  // need 8 * 19.25 + 7 * 4 = 182.
  if (n == 0) return 0;
  return static_cast<int>(std::ceil(n * cellSize(width) + (n - 1) * kSpacing));
}

QSize ColorGridW::sizeHint() const {
  // The 32 is the sheet layout's left and right margins, 16 each; change them together.
  const int width = ColorPickerSheetContent::kMaxWidth - 32;
  return {width, heightForWidth(width)};
}

QRect ColorGridW::cellRect(int index) const {
  // Must use the same geometry as paintEvent, or taps would land on a different cell than the one
  // drawn. Only the rounding to whole pixels differs.
  const double size = cellSize(width());
  const int row = index / kColumns;
  const int column = index % kColumns;
  return QRectF(column * (size + kSpacing), row * (size + kSpacing), size, size).toRect();
}

void ColorGridW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TzmTheme& theme = KitTheme::current();
  const double size = cellSize(width());
  for (int i = 0; i < _colors.size(); ++i) {
    const QRectF cell(i % kColumns * (size + kSpacing), i / kColumns * (size + kSpacing), size,
                      size);
    // An empty optional equals no index, so without a selection every cell gets the thin border.
    const bool selected = _selected == i;
    const double border = selected ? kSelectedBorder : kBorder;
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colors[i]);
    painter.drawRect(cell);
    QPen pen(theme.color(selected ? ColorRole::primary : ColorRole::outline), border);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle shrinks by half the border (1.5 for the
    // selected 3) to keep the stroke inside the cell and out of the gap.
    painter.drawRect(cell.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    if (selected) {
      // Moves the mark's centre onto the cell's. For the first cell at size 19.25 the centres are
      // (10, 10) and (7, 7), a shift of 3 each way.
      const QRect check(QPoint(0, 0), QSize(kCheckSize, kCheckSize));
      KitIcons::paintTinted(painter, KitIcons::check(),
                            check.translated(cell.center().toPoint() - check.center()),
                            _getContrastingColor(_colors[i]));
    }
  }
}

void ColorGridW::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // The release position decides, wherever the press began; a release in a gap emits nothing. The
  // loop ends right after the signal, whose handler replaces _colors.
  for (int i = 0; i < _colors.size(); ++i) {
    if (cellRect(i).contains(event->position().toPoint())) {
      Q_EMIT cellTapped(i);
      return;
    }
  }
}

// ---- sheet content

ColorPickerSheetContent::ColorPickerSheetContent(AppNotifier* notifier, QWidget* parent)
    : QWidget(parent),
      _grid(new ColorGridW(this)),
      _shuffle(new QToolButton(this)),
      _cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      _save(new QPushButton(QStringLiteral("Save"), this)) {
  setObjectName(QStringLiteral("color-picker-sheet"));
  setMaximumWidth(kMaxWidth);
  // The palette is taken once: a theme change while the sheet is open keeps these cells.
  const ThemeOptions option = notifier ? notifier->themeOption : ThemeOptions::tessamir;
  // Without a notifier, or in any mode but light, the dark palette is used.
  const bool light = notifier && notifier->themeMode == ThemeMode::light;
  _colors = ThemeFactory::getColors128(option, light ? Brightness::light : Brightness::dark);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);

  auto* header = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("Select a Color"), this);
  title->setTextFormat(Qt::PlainText);
  title->setFont(KitTheme::current().font(KitTheme::current().textTheme.headlineMedium));
  header->addWidget(title, 1);
  _shuffle->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::shuffle, kShuffleIcon,
                                           KitTheme::color(ColorRole::onPrimary))));
  _shuffle->setIconSize({kShuffleIcon, kShuffleIcon});
  _shuffle->setToolTip(QStringLiteral("Shuffle colors"));
  _shuffle->setAccessibleName(QStringLiteral("Shuffle colors"));
  _shuffle->setObjectName(QStringLiteral("color-picker-shuffle"));
  _shuffle->setFixedSize(40, 40);
  // The icon is tinted onPrimary, so it needs the primary colour behind it: the palette names the
  // fill and autoFillBackground gets it painted.
  QPalette fill = _shuffle->palette();
  fill.setColor(QPalette::Button, KitTheme::color(ColorRole::primary));
  _shuffle->setPalette(fill);
  _shuffle->setAutoFillBackground(true);
  header->addWidget(_shuffle);
  layout->addLayout(header);

  layout->addWidget(_grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  _cancel->setFlat(true);
  buttons->addWidget(_cancel);
  buttons->addWidget(_save);
  layout->addLayout(buttons);

  connect(_grid, &ColorGridW::cellTapped, this, &ColorPickerSheetContent::select);
  connect(_shuffle, &QToolButton::clicked, this, &ColorPickerSheetContent::_shuffleColors);
  connect(_cancel, &QPushButton::clicked, this, [this] { closeModalOf(this); });
  connect(_save, &QPushButton::clicked, this, [this] {
    // Save is disabled without a selection, but the index is still checked before it is used to
    // read the list.
    if (!_selected || *_selected >= _colors.size()) return;
    closeModalOf(this, QVariant::fromValue(_colors[*_selected]));
  });
  // Hands the grid its first colours and disables Save, as nothing is selected yet.
  _redraw();
}

// An index out of range leaves the current selection as it is. Choosing the selected cell again
// keeps it selected.
void ColorPickerSheetContent::select(int index) {
  if (index < 0 || index >= _colors.size()) return;
  _selected = index;
  _redraw();
}

void ColorPickerSheetContent::_shuffleColors() {
  _colors = ThemeFactory::shuffleColors(_colors);
  // The selection is a position, not a colour: after the reorder the same index could stand for
  // another colour.
  _selected.reset();
  _redraw();
}

// Call after each change to _colors or _selected, since the grid and Save's enabled state are not
// updated otherwise.
void ColorPickerSheetContent::_redraw() {
  _grid->setColors(_colors, _selected);
  _save->setEnabled(_selected.has_value());
}

}  // namespace tzm
