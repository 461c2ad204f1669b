/*
 * Shows relays on a page with three tabs, a floating add button and two stacked overlay layers.
 * The page fills three list notifiers from the connection registry and registers them there, and
 * the selected tab decides which one feeds the list widget, rebuilt on each selection. Overlays
 * run as a small state machine: a handler sets the overlay type, the matching layer gets new
 * content, and its animation runs forward; closing runs it backwards and resets the type at the
 * end. The second layer exists so that a relay can be added while the pool editor stays open
 * beneath it. Notifiers belong to the page and are withdrawn from the registry before they are
 * deleted.
 */
#include "tessamir/relayz/relay_list_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/haptic_feedback.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_notifiers.h"
#include "tessamir/relayz/relay_overlay_layer.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_edit_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kIconSize = 24;
constexpr int kTabIconSize = 20;

// One tab of the row: an icon, 3 pixels and the label, in the colour the page gives it.
class RelayTabItemW final : public QWidget {
 public:
  // Builds the tab without an icon image or a label font: both are set in setColor, so a tab must
  // be coloured once before it looks complete. The page does this at the end of its constructor.
  RelayTabItemW(MaterialGlyph glyph, const QString& label, std::function<void()> tapped,
                QWidget* parent)
      : QWidget(parent), _glyph(glyph), _tapped(std::move(tapped)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(3);
    // This stretch and the equal one after the label share the spare width, which keeps icon and
    // label centred however wide the tab becomes.
    row->addStretch(1);
    _icon = new QLabel(this);
    row->addWidget(_icon);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("label"));
    _label->setTextFormat(Qt::PlainText);
    row->addWidget(_label);
    row->addStretch(1);
  }

  // Tints a fresh pixmap of the glyph and restyles the label, so both parts change together. The
  // colour is kept as well, because the page reads it back through tabColor.
  void setColor(const QColor& color) {
    _color = color;
    _icon->setPixmap(KitIcons::tinted(_glyph, kTabIconSize, color));
    QFont font = KitLabels::pixelFont(14, true);
    _label->setFont(font);
    _label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
  }
  QColor color() const { return _color; }

 protected:
  // Any other button clears the flag, so a right press during a left press cancels the tap. The
  // base handler is not called, which leaves the event accepted and brings the matching release
  // here, even from outside the tab.
  void mousePressEvent(QMouseEvent* event) override {
    _pressed = event->button() == Qt::LeftButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!_pressed || event->button() != Qt::LeftButton) return;
    _pressed = false;
    // Dragging off the tab before letting go gives up the tap. The flag is already cleared by
    // then, so one press yields at most one call.
    if (rect().contains(event->position().toPoint())) _tapped();
  }

 private:
  MaterialGlyph _glyph;
  std::function<void()> _tapped;
  QLabel* _icon;
  QLabel* _label;
  QColor _color;
  bool _pressed = false;
};

}  // namespace

RelayListPage::RelayListPage(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _onClose(std::move(onClose)),
      _relayOnlineNotify(new RelayOnlineNotify()),
      _relayPoolNotify(new RelayPoolNotify()),
      _relayABCNotify(new RelayABCNotify()) {
  setObjectName(QStringLiteral("relay-list-page"));
  setAutoFillBackground(true);
  Zlog::log()->info(QStringLiteral("[RelayPage] initState called in RelayListPage"));

  ConnectionStateUI& registry = ConnectionStateUI::instance();
  // The notifiers get their first rows before they are registered below, so the list built later
  // in this constructor starts from the registry's present state.
  _relayOnlineNotify->setList(std::make_shared<RelayOnlineNotify::RowList>(registry.relayStates()));
  // In the map's order until the registry first refills it (by name from then on).
  _relayPoolNotify->setList(std::make_shared<RelayPoolNotify::RowList>(registry.relayPools()));
  _relayABCNotify->setList(std::make_shared<RelayABCNotify::RowList>(registry.relayStatesAB()));
  registry.setAllNotify(_relayABCNotify, _relayPoolNotify, _relayOnlineNotify);

  auto* title = new QLabel(QStringLiteral("Relays"));
  title->setTextFormat(Qt::PlainText);
  QList<QWidget*> actions;
  if (_onClose) {
    auto* close = DesktopAwareAppBar::actionButton(MaterialGlyph::close, QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    close->setIconSize({kIconSize, kIconSize});
    connect(close, &QToolButton::clicked, this, [this] {
      // The copy keeps the callable alive during the call: the member goes with the page, and a
      // function must not be destroyed while it runs.
      auto close = _onClose;  // may delete this
      close();
    });
    _close = close;
    actions << close;
  }
  auto* bar = new DesktopAwareAppBar(title, actions, this);

  auto* tabs = new QWidget(this);
  tabs->setObjectName(QStringLiteral("relay-tabs"));
  auto* tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(0);
  // The order matters: tabs are appended to _tabItems in this sequence and later looked up by the
  // numeric value of RelayTab, so the table has to follow the enum's order.
  const struct {
    RelayTab tab;
    MaterialGlyph glyph;
    const char* label;
  } items[] = {{RelayTab::online, MaterialGlyph::cloudDone, "ONLINE"},
               {RelayTab::pools, MaterialGlyph::layers, "POOLS"},
               {RelayTab::list, MaterialGlyph::viewList, "LIST"}};
  for (const auto& item : items) {
    // Copied by value into the callback, which outlives this local table.
    const RelayTab tab = item.tab;
    auto* w = new RelayTabItemW(
        item.glyph, QString::fromLatin1(item.label), [this, tab] { selectTab(tab); }, tabs);
    w->setObjectName(QStringLiteral("tab-") + QString::fromLatin1(item.label).toLower());
    tabRow->addWidget(w, 1);
    _tabItems << w;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(tabs);
  // A layout of its own for the list, so that rebuildList can swap the widget without disturbing
  // the bar and the tabs above it.
  _body = new QVBoxLayout();
  _body->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(_body, 1);
  rebuildList();

  _add = new QToolButton(this);
  _add->setObjectName(QStringLiteral("relay-list-add"));
  _add->setIcon(KitIcons::inkedOn(MaterialGlyph::add, ColorRole::onPrimary, ColorRole::primary));
  _add->setIconSize({kIconSize, kIconSize});
  _add->setFixedSize(kFabSize, kFabSize);
  _add->setToolTip(QStringLiteral("Add Relay or Pool"));
  _add->setAccessibleName(QStringLiteral("Add Relay or Pool"));
  _add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                     "border-radius: 16px; }")
                          .arg(cssRgba(KitTheme::color(ColorRole::primary))));
  connect(_add, &QToolButton::clicked, this,
          [this] { _showOverlay(RelayOverlayType::actionsMenu); });

  // The layers end through different handlers: the outer one simply hides, while the inner one
  // goes through _handleAddRelayClose, which also reports created relays to the pool editor.
  _layer = new RelayOverlayLayer(this, [this] { _hideOverlay(); });
  _innerLayer = new RelayOverlayLayer(this, [this] { _handleAddRelayClose(); });
  _updateColors();
  placeAddButton();
}

RelayListPage::~RelayListPage() {
  Zlog::log()->info(QStringLiteral("[RelayPage] dispose called in RelayListPage"));
  // Stopped first, because the end callbacks of a closing run use this page's members and rebuild
  // its overlays.
  _layer->animation()->stop();
  _innerLayer->animation()->stop();
  ConnectionStateUI& registry = ConnectionStateUI::instance();
  // Only ours: a page opened meanwhile may have registered its own.
  if (registry.relayABCNotify == _relayABCNotify) {
    registry.setAllNotify(nullptr, nullptr, nullptr);
  }
  // The lists go before their notifiers.
  delete _list;
  // The list is deleted by hand since QWidget's destructor would remove child widgets only after
  // this body, when the notifiers below are already gone.
  _list = nullptr;
  delete _relayOnlineNotify;
  delete _relayPoolNotify;
  delete _relayABCNotify;
}

void RelayListPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show recolours the tabs; later theme changes arrive through changeEvent.
  if (_shown) return;
  _shown = true;
  Zlog::log()->info(QStringLiteral("[RelayPage] didChangeDependencies called in RelayListPage"));
  _updateColors();
}

void RelayListPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) _updateColors();
}

void RelayListPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeAddButton();
}

// Puts the add button in the bottom right corner, lifted by the bottom padding of the media query,
// if there is one. The raise calls fix the stacking from low to high: button, outer layer, inner
// layer. Changing their order would let the button or the outer sheet cover the add sheet.
void RelayListPage::placeAddButton() {
  const std::optional<MediaQueryData> media = MediaQuery::of(this);
  const int inset = media ? media->padding.bottom() : 0;
  _add->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin - inset);
  _add->raise();
  if (_layer) _layer->raise();
  if (_innerLayer) _innerLayer->raise();
}

QWidget* RelayListPage::tabItem(RelayTab tab) const {
  // value() yields null for an index out of range, which tabColor turns into an invalid colour.
  return _tabItems.value(static_cast<int>(tab));
}

QColor RelayListPage::tabColor(RelayTab tab) const {
  auto* item = static_cast<RelayTabItemW*>(tabItem(tab));
  return item ? item->color() : QColor();
}

void RelayListPage::_updateColors() {
  for (int i = 0; i < _tabItems.size(); ++i) {
    // A static cast, since RelayTabItemW has no Q_OBJECT and qobject_cast cannot be used. It holds
    // because the constructor puts no other type into _tabItems.
    auto* item = static_cast<RelayTabItemW*>(_tabItems[i]);
    // Grey and primary where they read on the page; the theme's text colours where they do not.
    const TzmTheme& theme = KitTheme::current();
    const QColor wanted =
        i == static_cast<int>(_tab) ? theme.color(ColorRole::primary) : QColor(Qt::gray);
    item->setColor(textInkOn(theme, wanted, theme.scaffoldBackgroundColor));
  }
}

void RelayListPage::selectTab(RelayTab tab) {
  _tab = tab;
  _updateColors();
  rebuildList();
}

// Replaces the list widget with a new one bound to the selected tab's notifier. Selecting the
// current tab again rebuilds it too, so nothing kept in the old widget carries over.
void RelayListPage::rebuildList() {
  // A fresh list per tab ("online_list", "pools_list", "list_list").
  if (_list) {
    _body->removeWidget(_list);
    // deleteLater acts only once control is back in the event loop, so the old list is hidden now
    // to keep it from showing together with the new one.
    _list->hide();
    _list->deleteLater();
  }
  DynamicListNotifier* notifier = nullptr;
  QString identity;
  QVariantMap options;
  switch (_tab) {
    case RelayTab::online:
      notifier = _relayOnlineNotify;
      identity = QStringLiteral("online_list");
      break;
    case RelayTab::pools: {
      notifier = _relayPoolNotify;
      identity = QStringLiteral("pools_list");
      // The pool callbacks travel to the rows inside the options map, so they hold a guarded
      // pointer and do nothing once the page is gone.
      QPointer<RelayListPage> self = this;
      options.insert(QString::fromLatin1(rowoptions::kOnShowPoolDetails),
                     QVariant::fromValue(
                         rowoptions::PoolAction([self](const std::shared_ptr<RelayPoolUI>& pool) {
                           if (self) self->_showOverlay(RelayOverlayType::poolDetails, pool);
                         })));
      options.insert(QString::fromLatin1(rowoptions::kOnShowEditPool),
                     QVariant::fromValue(
                         rowoptions::PoolAction([self](const std::shared_ptr<RelayPoolUI>& pool) {
                           if (self) self->_showOverlay(RelayOverlayType::editRelayPool, pool);
                         })));
      break;
    }
    case RelayTab::list:
      notifier = _relayABCNotify;
      identity = QStringLiteral("list_list");
      break;
  }
  _list = new DynamicListWidget(notifier,
                                {.rowPadding = QMargins(10, 5, 10, 5),
                                 .listPadding = QMargins(10, 10, 10, 10),
                                 .options = options},
                                this);
  _list->setObjectName(identity);
  _body->addWidget(_list, 1);
  // A newly created child is stacked above its older siblings, so the button and layers must be
  // raised again. The check covers the constructor, which builds the first list before the button
  // exists.
  if (_add) placeAddButton();
}

// ---- overlays

void RelayListPage::_showOverlay(RelayOverlayType type, std::shared_ptr<RelayPoolUI> relayPoolUI) {
  // The type and pool must be stored before rebuildOverlay, which reads both to choose the view.
  // The animation then starts from 0.0 even if a closing run was under way.
  _overlay = type;
  _selectedPool = std::move(relayPoolUI);
  rebuildOverlay();
  _layer->animation()->forward(0.0);
}

void RelayListPage::_switchOverlay(RelayOverlayType type) {
  // Unlike _showOverlay this leaves _selectedPool as it is. The actions menu uses it to give way
  // to the sheet of the chosen entry within the same layer.
  _overlay = type;
  rebuildOverlay();
  _layer->animation()->forward(0.0);
}

void RelayListPage::_hideOverlay() {
  // The type stays set until the closing run ends, so the content remains visible while it
  // animates out and is dropped only in the callback.
  if (_overlay == RelayOverlayType::none) return;
  // A run started meanwhile replaces this one, whose end then never comes; the controller goes
  // with the page, so a page gone meanwhile changes nothing.
  _layer->animation()->reverse(std::nullopt, [this] {
    _overlay = RelayOverlayType::none;
    _selectedPool.reset();
    rebuildOverlay();
  });
}

void RelayListPage::_showInnerOverlay() {
  _innerOverlay = RelayOverlayType::addRelay;
  rebuildInnerOverlay();
  _innerLayer->animation()->forward(0.0);
}

void RelayListPage::_hideInnerOverlay() {
  if (_innerOverlay == RelayOverlayType::none) return;
  // Closes like the outer overlay, but touches only the inner layer, so the pool editor underneath
  // keeps its view and whatever was entered there.
  _innerLayer->animation()->reverse(std::nullopt, [this] {
    _innerOverlay = RelayOverlayType::none;
    rebuildInnerOverlay();
  });
}

void RelayListPage::_handleRequestAddRelayFromPoolEdit() {
  // Marks the add sheet as opened from the pool editor. _handleRelayCreated and
  // _handleAddRelayClose serve both add sheets and tell them apart by this flag alone.
  _innerAdd = true;
  _showInnerOverlay();
}

void RelayListPage::_handleRelayCreated(const std::shared_ptr<RelayStateUI>& relay) {
  // Relays made through the outer add sheet are not recorded, as no editor is waiting for them.
  if (_innerAdd && relay) _createdRelayIds.append(relay->relayData->dbid);
}

void RelayListPage::_handleAddRelayClose() {
  // Without the flag the add sheet is the outer overlay itself, so closing it means hiding that
  // overlay, with no banner.
  if (!_innerAdd) {
    _hideOverlay();
    return;
  }
  _innerAdd = false;
  _hideInnerOverlay();
  // Only whether something was created counts here: two relays added before closing give two ids,
  // but one banner and one refresh. With none created, the sheet just closes.
  if (!_createdRelayIds.isEmpty()) {
    StdWidgetz::showBottomBannerAlertAnimate(
        QStringLiteral("Relay created! Select it from the dropdown to add to pool."),
        KitTheme::color(ColorRole::primary), AlertSeverity::success, this);
    // The editor below offers the new relay.
    if (auto* editor = qobject_cast<RelayPoolEditW*>(_overlayView.data())) editor->refreshRelays();
  }
  _createdRelayIds.clear();
}

// Builds the view for the current type and hands it to the outer layer. A view that brings its own
// frame also sets content; one that leaves content null is wrapped in a bottom sheet below. For
// type none everything stays null, which empties and hides the layer.
void RelayListPage::rebuildOverlay() {
  QWidget* view = nullptr;
  QWidget* content = nullptr;
  RelayOverlayLayer::Frame frame = RelayOverlayLayer::Frame::none;
  switch (_overlay) {
    case RelayOverlayType::none:
      break;
    case RelayOverlayType::actionsMenu: {
      QPointer<RelayListPage> self = this;
      auto entry = [self](MaterialGlyph glyph, const QString& label, RelayOverlayType target) {
        return StyledMenuItem{
            .icon = KitIcons::glyph(glyph), .label = label, .action = [self, target] {
              HapticFeedback::lightImpact();
              if (self) self->_switchOverlay(target);
            }};
      };
      view = new StyledPopupMenuContent(
          {entry(MaterialGlyph::router, QStringLiteral("Add Relay"), RelayOverlayType::addRelay),
           entry(MaterialGlyph::layers, QStringLiteral("Add Relay Pool"),
                 RelayOverlayType::addRelayPool)},
          [self] {
            if (self) self->_hideOverlay();
          });
      content = view;
      frame = RelayOverlayLayer::Frame::anchoredMenu;
      break;
    }
    case RelayOverlayType::addRelay:
      view = new RelayAddW(
          [this] { _handleAddRelayClose(); },
          [this](const std::shared_ptr<RelayStateUI>& relay) { _handleRelayCreated(relay); });
      break;
    case RelayOverlayType::addRelayPool:
      view = new RelayPoolEditW(
          nullptr, false, [this] { _hideOverlay(); },
          [this] { _handleRequestAddRelayFromPoolEdit(); });
      break;
    case RelayOverlayType::editRelayPool:
      // Editing and details need the pool stored by _showOverlay; without one no view is created.
      if (_selectedPool) {
        view = new RelayPoolEditW(
            _selectedPool, true, [this] { _hideOverlay(); },
            [this] { _handleRequestAddRelayFromPoolEdit(); });
      }
      break;
    case RelayOverlayType::poolDetails:
      if (_selectedPool) {
        view = new RelayPoolDetailsPopupContent(*_selectedPool, [this] { _hideOverlay(); });
        content = view;
        frame = RelayOverlayLayer::Frame::centredPopup;
      }
      break;
  }
  if (view && !content) {
    content = new StyledSheetContainer(view);
    frame = RelayOverlayLayer::Frame::bottomSheet;
  }
  // Remembers the bare view rather than its sheet container, so that the cast in
  // _handleAddRelayClose can find the pool editor.
  _overlayView = view;
  _layer->setContent(content, frame);
  _layer->setVisible(_overlay != RelayOverlayType::none);
  if (_layer->isVisible()) _layer->raise();
  // Raised last, so that rebuilding the outer overlay never leaves it above the inner add sheet.
  _innerLayer->raise();
}

void RelayListPage::rebuildInnerOverlay() {
  QWidget* content = nullptr;
  QWidget* view = nullptr;
  if (_innerOverlay == RelayOverlayType::addRelay) {
    // The same view and handlers as the outer add sheet; _innerAdd, set before this runs, steers
    // them to the inner case.
    view = new RelayAddW(
        [this] { _handleAddRelayClose(); },
        [this](const std::shared_ptr<RelayStateUI>& relay) { _handleRelayCreated(relay); });
    content = new StyledSheetContainer(view);
  }
  _innerView = view;
  // With type none the content is null, so the finished sheet is taken out of the layer before the
  // layer is hidden.
  _innerLayer->setContent(content, RelayOverlayLayer::Frame::bottomSheet);
  _innerLayer->setVisible(_innerOverlay != RelayOverlayType::none);
  if (_innerLayer->isVisible()) _innerLayer->raise();
}

}  // namespace tzm
