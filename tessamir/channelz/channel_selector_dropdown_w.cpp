/*
 * Paints a selector control and, on a left click, opens a panel under it with a sort header,
 * folding sort chips and the chat spaces in sections. _showOverlay builds the content in a frame,
 * hands it to the overlay host and follows the control's position through event filters;
 * _removeOverlay undoes this. A tapped row goes back through choose, which reports the channel and
 * then closes. The sort option lives in AppState, where header, chips and list building all read
 * it, so a change is written there first and then followed by _buildChannelList.
 */
#include "tessamir/channelz/channel_selector_dropdown_w.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_sections.h"
#include "tessamir/channelz/channel_sections_notify.h"
#include "tessamir/channelz/channel_space_rows.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/avatar_svg.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

// Also the height of the channel list action, and a fixed part of the panel's height in
// applyChipsAnimation and sizeHint, so the three stay in step through this constant.
constexpr int kHeaderHeight = 44;
constexpr int kGlyph = 20;
constexpr int kPadX = 12;
constexpr int kChipHeight = 32;
// Serves twice: as the margin under the chips' body, and as the 4 above and 4 below the chips
// inside their scroll area.
constexpr int kChipsPad = 8;
// Room around the panel's card for its shadow.
constexpr int kShadow = 8;

// A tappable row of a glyph, a text and, optionally, a glyph at its far end.
class IconTextRowW final : public QWidget {
 public:
  // Glyph and text are functions, called at each paint, so the owner changes them by calling
  // update() on the row instead of setting values. An empty trailingActive leaves the trailing
  // glyph in its inactive color.
  IconTextRowW(std::function<MaterialGlyph()> glyph, std::function<QString()> text,
               std::optional<MaterialGlyph> trailing, std::function<bool()> trailingActive,
               std::function<void()> tapped, QWidget* parent = nullptr)
      : QWidget(parent),
        _glyph(std::move(glyph)),
        _text(std::move(text)),
        _trailing(trailing),
        _trailingActive(std::move(trailingActive)),
        _tapped(std::move(tapped)) {
    setFixedHeight(kHeaderHeight);
  }

  QString text() const { return _text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TzmTheme& theme = KitTheme::current();
    const int top = (height() - kGlyph) / 2;
    KitIcons::paintTinted(painter, KitIcons::glyph(_glyph()), QRect(kPadX, top, kGlyph, kGlyph),
                          theme.color(ColorRole::onSurfaceVariant));
    // The right edge moves in as things are placed. At a width of 280 it starts at 268, the
    // trailing glyph takes 248 to 268, and the text may run from 42 to 240.
    int right = width() - kPadX;
    if (_trailing) {
      right -= kGlyph;
      const bool active = _trailingActive && _trailingActive();
      KitIcons::paintTinted(painter, KitIcons::glyph(*_trailing), QRect(right, top, kGlyph, kGlyph),
                            theme.color(active ? ColorRole::primary : ColorRole::onSurfaceVariant));
      right -= 8;
    }
    const int x = kPadX + kGlyph + 10;
    painter.setFont(theme.font(KitLabels::bold(theme.textTheme.bodyMedium, 500)));
    painter.setPen(theme.color(ColorRole::onSurface));
    // A row narrower than its glyphs would give a negative width, so it is held at zero.
    const QRect rect(x, 0, std::max(0, right - x), height());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_text(), Qt::ElideRight, rect.width()));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    // A press of another button clears the flag, so its release does not count as a tap.
    _pressed = event->button() == Qt::LeftButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // A tap needs a press that began on this row and a release still inside it. The exchange
    // clears the flag on each path, so a drag off the row leaves nothing behind for the next
    // release.
    if (!std::exchange(_pressed, false) || !rect().contains(event->position().toPoint())) return;
    // The tap may close the panel and delete this row along with _tapped, so a local copy keeps
    // the running function alive. Nothing may touch members after the call.
    auto tapped = _tapped;
    if (tapped) tapped();
  }

 private:
  std::function<MaterialGlyph()> _glyph;
  std::function<QString()> _text;
  std::optional<MaterialGlyph> _trailing;
  std::function<bool()> _trailingActive;
  std::function<void()> _tapped;
  bool _pressed = false;
};

// One sort option as a choice chip: its icon and label, filled while chosen.
class SortChipW final : public QWidget {
 public:
  // The size is fixed once here from the label, so a later theme or font change does not resize
  // the chip.
  SortChipW(SortOption option, std::function<void(SortOption)> chosen, QWidget* parent)
      : QWidget(parent), _option(option), _chosen(std::move(chosen)) {
    setObjectName(QStringLiteral("sort-chip"));
    setAccessibleName(sortOptionLabel(option));
    setFixedSize(sizeHint());
  }

  // Chips keep no selection of their own, so choosing another one needs just a repaint of them
  // all. Without an AppState none is filled, although the header then shows the smart option.
  bool isSelected() const {
    return AppState::exists() && AppState::instance().sortOption == _option;
  }

  QSize sizeHint() const override {
    // Measured in the bold font of the chosen state even when not chosen, so that selecting a chip
    // neither cuts its label nor shifts its neighbors.
    const QFontMetrics metrics(font(true));
    // Padding, icon, gap, label, padding: a label of 40 pixels gives 86. The offset 12 + 16 + 6 in
    // paintEvent has to match.
    return {12 + 16 + 6 + metrics.horizontalAdvance(sortOptionLabel(_option)) + 12, kChipHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TzmTheme& theme = KitTheme::current();
    const bool selected = isSelected();
    QColor border = selected ? theme.color(ColorRole::primary) : theme.color(ColorRole::outline);
    if (!selected) border.setAlpha(80);
    painter.setPen(QPen(border, 1));
    painter.setBrush(selected ? theme.color(ColorRole::primaryContainer) : QColor(Qt::transparent));
    // A one-pixel pen is centered on the outline, so half a pixel of inset keeps all of it inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor ink = theme.color(selected ? ColorRole::onPrimaryContainer : ColorRole::onSurface);
    KitIcons::paintTinted(painter, KitIcons::glyph(ChannelSorting::icon(_option)),
                          QRect(12, (height() - 16) / 2, 16, 16), ink);
    painter.setFont(font(selected));
    painter.setPen(ink);
    painter.drawText(rect().adjusted(12 + 16 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     sortOptionLabel(_option));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    _pressed = event->button() == Qt::LeftButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (!std::exchange(_pressed, false) || !rect().contains(event->position().toPoint())) return;
    auto chosen = _chosen;
    if (chosen) chosen(_option);
  }

 private:
  static QFont font(bool bold) {
    const TzmTheme& theme = KitTheme::current();
    return theme.font(
        KitLabels::bold(KitLabels::sized(theme.textTheme.bodyMedium, 13), bold ? 700 : 400));
  }

  SortOption _option;
  std::function<void(SortOption)> _chosen;
  bool _pressed = false;
};

// The panel's card around the content: surface, corners of 12, a soft shadow, content clipped.
class PanelFrameW final : public QWidget {
 public:
  // Takes the content as its child, so deleting the frame deletes the content too.
  explicit PanelFrameW(DropdownContent* content) : _content(content) {
    setObjectName(QStringLiteral("channel-dropdown-panel"));
    setAttribute(Qt::WA_TranslucentBackground);
    content->setParent(this);
  }
  DropdownContent* content() const { return _content; }
  // Includes the shadow's room on each side. Code that places the card takes 2 * kShadow off
  // again.
  QSize sizeHint() const override {
    const QSize inner = _content->sizeHint();
    return {inner.width() + 2 * kShadow, inner.height() + 2 * kShadow};
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QRect box = rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
    _content->setGeometry(box);
    // The mask is in the content's own coordinates, so the path starts at 0, 0 and not at the
    // box's corner. It is rebuilt on each resize, since the animation changes the height.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box.size())),
                        ChannelSelectorDropdownW::kPanelRadius,
                        ChannelSelectorDropdownW::kPanelRadius);
    _content->setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    const qreal radius = ChannelSelectorDropdownW::kPanelRadius;
    // Eight outlines, each one pixel smaller than the last, add up to a fade: each has alpha 40 /
    // 8 = 5, one of them covers the outer rim and all eight overlap next to the card. The offset
    // of 2 lets the shadow fall downwards.
    for (int ring = kShadow; ring >= 1; --ring) {
      painter.setBrush(QColor(0, 0, 0, 40 / kShadow));
      painter.drawRoundedRect(box.translated(0, 2).adjusted(-ring, -ring, ring, ring),
                              radius + ring, radius + ring);
    }
    // Drawn last, to cover the rings that also fill the card's area.
    painter.setBrush(KitTheme::color(ColorRole::surface));
    painter.drawRoundedRect(box, radius, radius);
  }

 private:
  DropdownContent* _content;
};

}  // namespace

// ---- the panel's content

DropdownContent::DropdownContent(ChannelPtr current, std::function<void(ChannelPtr)> onSelected,
                                 std::function<void()> onChannelList,
                                 std::function<void()> onSortChanged, std::function<void()> onClose,
                                 QWidget* parent)
    : QWidget(parent),
      _current(std::move(current)),
      _onSelected(std::move(onSelected)),
      _onChannelList(std::move(onChannelList)),
      _onSortChanged(std::move(onSortChanged)),
      _onClose(std::move(onClose)),
      _chipsAnim(new AnimationController(kChipsFade, this)) {
  setObjectName(QStringLiteral("channel-dropdown-content"));
  // The frame paints the surface color behind the content, rounded; the content stays unfilled
  // over it.
  setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _header = _buildSortHeader();
  layout->addWidget(_header);
  _chipsArea = _buildAnimatedSortChips();
  layout->addWidget(_chipsArea);
  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  QColor line = KitTheme::color(ColorRole::outline);
  line.setAlpha(60);
  // The color is taken from the theme once, when the panel is built.
  palette.setColor(QPalette::Window, line);
  divider->setPalette(palette);
  layout->addWidget(divider);

  ChannelSectionsNotify::Actions actions;
  actions.onTap = [this](const ChannelPtr& channel) {
    auto selected = _onSelected;  // may close the panel, and this with it
    if (selected) selected(channel);
  };
  _notify = new ChannelSectionsNotify(ChannelRowLook::dropdown, std::move(actions), 0, this);
  // No current channel is passed on as no value, which is different from an empty uuid.
  _notify->setCurrentUuid(_current ? std::optional<QString>(_current->uuid) : std::nullopt);
  _list = new DynamicListWidget(_notify, {}, this);
  layout->addWidget(_list);
  // Each tick resizes the chips area and the list together, which is why the animation drives one
  // method rather than the widgets themselves.
  connect(_chipsAnim, &AnimationController::ticked, this, [this] { applyChipsAnimation(); });
  // Comes after the header, the chips and the list exist, as it repaints the first two and sets
  // the height of the third.
  _buildChannelList();
  applyChipsAnimation();
}

// The functions look up the sort option when painting, falling back to smart without an AppState,
// so the header follows a change as soon as it is updated. The tune glyph lights up while the
// chips are open.
QWidget* DropdownContent::_buildSortHeader() {
  return new IconTextRowW(
      [] {
        return ChannelSorting::icon(AppState::exists() ? AppState::instance().sortOption
                                                       : SortOption::smart);
      },
      [] {
        return QStringLiteral("Sort: ") + sortOptionLabel(AppState::exists()
                                                              ? AppState::instance().sortOption
                                                              : SortOption::smart);
      },
      MaterialGlyph::tune, [this] { return _showChips; }, [this] { toggleChips(); }, this);
}

QWidget* DropdownContent::_buildSortChipsRow() {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kPadX, 4, kPadX, 4);
  layout->setSpacing(6);
  // The cast relies on the options being numbered from 0 without gaps, up to kSortOptionCount.
  for (int i = 0; i < kSortOptionCount; ++i) {
    auto* chip = new SortChipW(
        static_cast<SortOption>(i), [this](SortOption option) { _onSortSelected(option); }, row);
    _chips << chip;
    layout->addWidget(chip);
  }
  layout->addStretch(1);
  _chipsScroll = new QScrollArea();
  _chipsScroll->setFrameShape(QFrame::NoFrame);
  _chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the row here and turns on its background fill, so the call
  // that turns the fill off has to come afterwards.
  _chipsScroll->setWidget(row);
  // The row keeps its natural width and scrolls when the panel is narrower, instead of being
  // squeezed. It also means nobody else sizes the row, hence the adjustSize below.
  _chipsScroll->setWidgetResizable(false);
  _chipsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _chipsScroll->viewport()->setAutoFillBackground(false);
  row->setAutoFillBackground(false);
  row->adjustSize();
  // Room for the scroll bar below the chips when they do not fit across.
  _chipsScroll->setFixedHeight(kChipHeight + kChipsPad +
                               _chipsScroll->horizontalScrollBar()->sizeHint().height());
  return _chipsScroll;
}

// Created without a parent; the column layout it is added to gives it one.
QWidget* DropdownContent::_buildChannelListAction() {
  return new IconTextRowW([] { return MaterialGlyph::viewList; }, [] { return kChannelListText; },
                          std::nullopt, {}, [this] { chooseChannelList(); });
}

// Two nested widgets make the fold: the area's height is animated, while the body inside keeps its
// full height and is clipped by it. The area has no layout on purpose of this, as a layout would
// squeeze the body.
QWidget* DropdownContent::_buildAnimatedSortChips() {
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("sort-chips-area"));
  _chipsBody = new QWidget(area);
  auto* column = new QVBoxLayout(_chipsBody);
  column->setContentsMargins(0, 0, 0, kChipsPad);
  column->setSpacing(0);
  column->addWidget(_buildSortChipsRow());
  // Without a handler the action is not built, so _listAction is set just in this case.
  if (_onChannelList) {
    _listAction = _buildChannelListAction();
    column->addWidget(_listAction);
  }
  _chipsBody->setGraphicsEffect(new QGraphicsOpacityEffect(_chipsBody));
  return area;
}

// Sets all heights that depend on the fold and on the row count, so it has to run after either
// changes. The height follows the eased curve and the opacity the plain value: at t = 0.25 a body
// of 100 pixels shows 6 of them at opacity 0.25, and at 0.5 it shows 50.
void DropdownContent::applyChipsAnimation() {
  static const QEasingCurve easeInOut(QEasingCurve::InOutCubic);
  const int full = _chipsBody->sizeHint().height();
  const double t = _chipsAnim->value();
  const int height = static_cast<int>(std::lround(full * easeInOut.valueForProgress(t)));
  _chipsArea->setFixedHeight(height);
  _chipsBody->setGeometry(0, 0, width(), full);
  // A folded body is hidden outright, not just clipped to nothing.
  _chipsBody->setVisible(height > 0);
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_chipsBody->graphicsEffect())) {
    effect->setOpacity(t);
  }
  // The list gets what the header, the chips and the one-pixel divider leave of kMaxHeight, so
  // opening the chips shrinks a long list instead of growing the panel past its limit. With few
  // rows the list is as high as its rows.
  const int available = std::max(0, kMaxHeight - kHeaderHeight - height - 1);
  _list->setFixedHeight(std::min(rowsHeight(), available));
  updateGeometry();
}

// The flag flips first, since the header's trailing glyph reads it on the repaint, and the heights
// are set once here without waiting for the first tick.
void DropdownContent::toggleChips() {
  _showChips = !_showChips;
  if (_showChips) {
    _chipsAnim->forward();
  } else {
    _chipsAnim->reverse();
  }
  _header->update();
  applyChipsAnimation();
}

// Counts two kinds of rows, which is enough because the notifier was made without a trailing
// space. Two headers and five chat spaces give two header heights plus five row heights. A new
// kind of row needs its height added here, or the list is cut or left with a gap.
int DropdownContent::rowsHeight() const {
  int headers = 0;
  int rows = 0;
  for (const auto& row : _notify->rows()) (row->header ? headers : rows) += 1;
  return headers * ChannelSectionHeaderW::heightFor(ChannelRowLook::dropdown) +
         rows * ChannelSpaceRowW::dropdownRowHeight();
}

// Reads back the fixed heights set by applyChipsAnimation, which a fixed height also stores as the
// minimum, so it is right just after that method has run. The width is the least allowed;
// panelRect decides the real one.
QSize DropdownContent::sizeHint() const {
  return {ChannelSelectorDropdownW::kMinPanelWidth,
          kHeaderHeight + _chipsArea->minimumHeight() + 1 + _list->minimumHeight()};
}

void DropdownContent::_buildChannelList() {
  const SortOption option =
      AppState::exists() ? AppState::instance().sortOption : SortOption::smart;
  // Builds from the present channel states and the stored option, then the notifier tells the
  // list. The steps after it repaint what shows the option and fit the height to the new number of
  // rows.
  _notify->setSections(ChannelSorting::build(ConnectionStateUI::instance().channelStates, option,
                                             ChannelListTraits::of(ChannelListView::dropdown)));
  _header->update();
  for (QWidget* chip : std::as_const(_chips)) chip->update();
  applyChipsAnimation();
}

void DropdownContent::_onSortSelected(SortOption option) {
  if (AppState::exists()) {
    // Stored before anyone is told: both the listeners and the rebuild started by _onSortChanged
    // read the option from AppState.
    AppState::instance().sortOption = option;
    AppState::instance().appStateNotify->notify();
  }
  auto sortChanged = _onSortChanged;
  if (sortChanged) sortChanged();
  // Choosing an option folds the chips again. The check matters because toggleChips would open
  // them if they were already closed.
  if (_showChips) toggleChips();
}

// Both callbacks are copied before either runs, so the second can still be called if the first
// takes the panel down.
void DropdownContent::chooseChannelList() {
  auto onList = _onChannelList;
  auto close = _onClose;  // may delete this
  if (onList) onList();
  if (close) close();
}

// ---- the control

ChannelSelectorDropdownW::ChannelSelectorDropdownW(ChannelPtr current,
                                                   std::function<void(ChannelPtr)> onSelected,
                                                   std::optional<QString> title,
                                                   std::function<void()> onChannelList,
                                                   QWidget* parent)
    : QWidget(parent),
      _current(std::move(current)),
      _onSelected(std::move(onSelected)),
      _title(std::move(title)),
      _onChannelList(std::move(onChannelList)) {
  setObjectName(QStringLiteral("channel-selector"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (_current) {
    // Made just for a given channel; without one, paintEvent draws a chat bubble in its place.
    _avatar = new AvatarSVG(ChannelSpaceRowW::kAvatarAsset,
                            ChannelSpaceRowW::tintFor(*_current, ChannelRowLook::dropdown),
                            Qt::transparent, 24, this);
    // Lets clicks on the avatar reach the control under it.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The chat space's name (its alias) and unread count change under the control.
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this, [this] {
      // The accessible name doubles as the text last seen. The size hint is announced again only
      // when the text differs, while the repaint happens on each change, since the unread count
      // may have moved with the same name.
      if (accessibleName() != text()) {
        setAccessibleName(text());
        updateGeometry();
      }
      update();
    });
  }
}

ChannelSelectorDropdownW::~ChannelSelectorDropdownW() {
  // The panel and its layer never outlive the control.
  _disposed = true;
  // With _disposed set, this still takes down the filters and the panel but skips the state change
  // and repaint of a control being destroyed.
  _removeOverlay();
}

// A given title wins over the channel's name, even an empty title; the hint is for neither.
QString ChannelSelectorDropdownW::text() const {
  if (_title) return *_title;
  if (_current) return _current->name();
  return kHint;
}

QWidget* ChannelSelectorDropdownW::panel() const {
  return _entry ? _entry->content() : nullptr;
}

// Gives the card without its shadow. A control at 10, 20 with a height of 40 puts the card at x 10
// and y 60 + kGap, as wide as the control within the two width limits.
QRect ChannelSelectorDropdownW::panelRect(QPoint topLeft, QSize size, int panelHeight) {
  const int width = std::clamp(size.width(), kMinPanelWidth, kMaxPanelWidth);
  return {topLeft.x(), topLeft.y() + size.height() + kGap, width, panelHeight};
}

void ChannelSelectorDropdownW::_toggleDropdown() {
  if (_entry) {
    _removeOverlay();
  } else {
    _showOverlay();
  }
}

void ChannelSelectorDropdownW::_showOverlay() {
  if (_entry) return;
  // Without an overlay host nothing has been built yet, and the control simply stays closed.
  _host = overlayOf(this);
  if (!_host) return;
  // The callbacks are held by the content and the host, so they check this pointer rather than
  // assume the control still exists.
  const QPointer<ChannelSelectorDropdownW> self(this);
  auto close = [self] {
    if (self) self->_removeOverlay();
  };
  auto* content = new DropdownContent(
      _current,
      [self](const ChannelPtr& channel) {
        if (self) self->choose(channel);
      },
      _onChannelList,
      [self] {
        // _content is cleared when the panel closes, so a sort change reported after that does
        // nothing.
        if (self && self->_content) self->_content->_buildChannelList();
      },
      close);
  _content = content;
  auto* frame = new PanelFrameW(content);
  // When the chips or rows change height, the content's layout asks for a new layout; eventFilter
  // sees that and fits the panel to it.
  content->installEventFilter(this);
  // The barrier has no color but takes taps outside the panel, and those close it.
  _entry = _host->insertModal(
      frame, OverlayBarrier{.color = Qt::transparent, .onTap = close},
      [self](const QRect&, QWidget* panel) {
        if (!self) return QRect();
        const QWidget* area = self->_host ? self->_host->area() : nullptr;
        // Goes through global coordinates, so the control's place in the area comes out right
        // however deeply it is nested.
        const QPoint topLeft =
            area ? area->mapFromGlobal(self->mapToGlobal(QPoint(0, 0))) : QPoint();
        // The frame's hint includes the shadow, while panelRect works on the card. For content of
        // 300 the hint is 316, the card gets 300, and growing the box by 8 on each side gives the
        // frame its 316 back.
        const QRect box =
            panelRect(topLeft, self->size(), panel->sizeHint().height() - 2 * kShadow);
        return box.adjusted(-kShadow, -kShadow, kShadow, kShadow);
      });
  // Needs _host, where the walk up the parents ends, and _entry, without which eventFilter ignores
  // what it sees.
  watchAncestors(true);
  placePanel();
  _isOpen = true;
  update();
}

// Does the same sums as the placement function given to insertModal; a change to one has to be
// made in the other, or the panel jumps between two places. Returns early when there is no panel
// to place.
void ChannelSelectorDropdownW::placePanel() {
  if (!_entry || !_host || !_host->area()) return;
  QWidget* panel = _entry->content();
  if (!panel) return;
  // Hidden while the control is not laid out.
  _host->setVisible(_entry, isVisible());
  const QWidget* area = _host->area();
  const QPoint topLeft = area->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
  const QRect box = panelRect(topLeft, size(), panel->sizeHint().height() - 2 * kShadow);
  panel->setGeometry(box.adjusted(-kShadow, -kShadow, kShadow, kShadow));
}

void ChannelSelectorDropdownW::_removeOverlay() {
  // Comes first, so that events raised while the panel is taken down no longer reach placePanel
  // from the watched widgets.
  watchAncestors(false);
  if (_entry) {
    if (_host) _host->remove(_entry);
    // Cleared so that a second call is harmless. That happens when the selection handler closes
    // the panel and choose then closes it again.
    _entry = nullptr;
  }
  _content = nullptr;
  if (_disposed) return;
  _isOpen = false;
  update();
}

void ChannelSelectorDropdownW::watchAncestors(bool watch) {
  // The old filters go first in both cases, so watching again does not pile up entries. An
  // ancestor may have been deleted meanwhile, which its pointer shows.
  for (const QPointer<QWidget>& w : std::as_const(_watched)) {
    if (w) w->removeEventFilter(this);
  }
  _watched.clear();
  if (!watch) return;
  // A move of a parent shifts the control on screen without a move event of its own, so each
  // widget from the control up to the overlay's area is watched.
  for (QWidget* w = this; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    _watched << w;
    if (_host && w == _host->area()) break;
  }
}

// Only observes: events go on to the base class and are not consumed. Once the panel is gone,
// filters still installed have no effect.
bool ChannelSelectorDropdownW::eventFilter(QObject* watched, QEvent* event) {
  if (_entry) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::LayoutRequest:
        placePanel();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The handler runs before the panel closes and may delete the control, which is why it is copied
// to a local and the pointer is checked before closing.
void ChannelSelectorDropdownW::choose(const ChannelPtr& channel) {
  auto selected = _onSelected;
  const QPointer<ChannelSelectorDropdownW> self(this);
  if (selected) selected(channel);
  if (self) self->_removeOverlay();
}

QSize ChannelSelectorDropdownW::sizeHint() const {
  const TzmTheme& theme = KitTheme::current();
  const QFontMetrics metrics(theme.font(theme.textTheme.bodyMedium));
  // Margins, avatar, gaps, badge room and arrow come to 112 beside the text: a text of 100 pixels
  // asks for 212, one of 250 is held at 320 and gets elided. The 30 for the badge is kept free
  // even without one, so a new unread message does not resize the control.
  return {std::min(320, 12 + 24 + 8 + metrics.horizontalAdvance(text()) + 8 + 30 + 20 + 10), 40};
}

QSize ChannelSelectorDropdownW::minimumSizeHint() const {
  return {120, 40};
}

void ChannelSelectorDropdownW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TzmTheme& theme = KitTheme::current();
  QColor border = theme.color(_isOpen ? ColorRole::primary : ColorRole::outline);
  if (!_isOpen) border.setAlpha(100);
  const int borderWidth = _isOpen ? 2 : 1;
  painter.setPen(QPen(border, borderWidth));
  painter.setBrush(Qt::NoBrush);
  // The pen is centered on the outline, so half its width keeps the thicker border of the open
  // state inside the widget too.
  const qreal inset = borderWidth / 2.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);

  int x = 10;
  const int icon = 24;
  if (_avatar) {
    // Placed while painting, because its position depends on the current height.
    _avatar->move(x, (height() - icon) / 2);
  } else {
    KitIcons::paintTinted(painter, KitIcons::glyph(MaterialGlyph::chatBubbleOutline),
                          QRect(x, (height() - kGlyph) / 2, kGlyph, kGlyph),
                          theme.color(ColorRole::onSurfaceVariant));
  }
  x += icon + 8;
  // Works inwards from the right. At a width of 212 the arrow starts at 184, a smallest badge of
  // 18 takes 160 to 178, and the text runs from 42 to 154; without a badge it runs to 178.
  int right = width() - 8 - kGlyph;
  KitIcons::paintTinted(
      painter,
      KitIcons::glyph(_isOpen ? MaterialGlyph::keyboardArrowUp : MaterialGlyph::keyboardArrowDown),
      QRect(right, (height() - kGlyph) / 2, kGlyph, kGlyph),
      theme.color(ColorRole::onSurfaceVariant));
  right -= 6;
  const QString badge =
      _current ? ChannelSorting::unreadBadgeText(_current->newMsgCount) : QString();
  if (!badge.isEmpty()) {
    const QFont font = KitLabels::pixelFont(10, true);
    // At least as wide as high, so a single digit sits in a circle and longer text stretches it to
    // a pill.
    const int w = std::max(18, QFontMetrics(font).horizontalAdvance(badge) + 8);
    const QRect box(right - w, (height() - 18) / 2, w, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ColorRole::secondary));
    painter.drawRoundedRect(QRectF(box), 9, 9);
    painter.setFont(font);
    painter.setPen(theme.color(ColorRole::onSecondary));
    painter.drawText(box, Qt::AlignCenter, badge);
    right = box.left() - 6;
  }
  painter.setFont(theme.font(theme.textTheme.bodyMedium));
  painter.setPen(theme.color(ColorRole::onSurface));
  const QRect textRect(x, 0, std::max(0, right - x), height());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void ChannelSelectorDropdownW::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the control cancels the click and leaves the panel as it is; other buttons
  // are passed on to the base class.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    return QWidget::mouseReleaseEvent(event);
  }
  event->accept();
  _toggleDropdown();
}

}  // namespace tzm
