// The page "Relays": the relays and pools in three tabs (ONLINE, POOLS, LIST), each a list over a
// notifier of the page's own that the relay registry refills while the page is open, and a
// floating button that adds a relay or a pool. Its sheets and popups are overlays of the page,
// each opening and closing on a 250 ms run; a close that a new opening interrupts resets nothing.
// The add-relay sheet can also open above the pool editor (the inner overlay): the relay it
// creates is offered by the editor's dropdown, not added to the pool.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tzm {

class DynamicListWidget;
class RelayABCNotify;
class RelayOnlineNotify;
class RelayOverlayLayer;
class RelayPoolNotify;
class RelayPoolEditW;

enum class RelayTab { online, pools, list };
enum class RelayOverlayType {
  none,
  actionsMenu,
  addRelay,
  addRelayPool,
  editRelayPool,
  poolDetails
};

class RelayListPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFabSize = 56;
  static constexpr int kFabMargin = 16;

  // With `onClose` (the multi-column page's last column) the app bar shows "Close".
  explicit RelayListPage(std::function<void()> onClose = {}, QWidget* parent = nullptr);
  ~RelayListPage() override;

  RelayTab tab() const { return _tab; }
  void selectTab(RelayTab tab);
  QWidget* tabItem(RelayTab tab) const;
  QColor tabColor(RelayTab tab) const;
  DynamicListWidget* list() const { return _list; }
  QWidget* closeButton() const { return _close; }
  QToolButton* addButton() const { return _add; }
  RelayOnlineNotify* onlineNotify() const { return _relayOnlineNotify; }
  RelayPoolNotify* poolNotify() const { return _relayPoolNotify; }
  RelayABCNotify* abcNotify() const { return _relayABCNotify; }

  RelayOverlayType overlay() const { return _overlay; }
  RelayOverlayType innerOverlay() const { return _innerOverlay; }
  const std::shared_ptr<RelayPoolUI>& selectedPool() const { return _selectedPool; }
  RelayOverlayLayer* overlayLayer() const { return _layer; }
  RelayOverlayLayer* innerLayer() const { return _innerLayer; }
  // The shown overlay's own view (the sheet inside its container); none when nothing is shown.
  QWidget* overlayView() const { return _overlayView; }
  QWidget* innerView() const { return _innerView; }

  void _showOverlay(RelayOverlayType type, std::shared_ptr<RelayPoolUI> relayPoolUI = {});
  void _switchOverlay(RelayOverlayType type);
  void _hideOverlay();
  void _showInnerOverlay();
  void _hideInnerOverlay();
  void _handleAddRelayClose();
  void _handleRelayCreated(const std::shared_ptr<RelayStateUI>& relay);
  void _handleRequestAddRelayFromPoolEdit();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _updateColors();
  void rebuildList();
  void rebuildOverlay();
  void rebuildInnerOverlay();
  void placeAddButton();

  std::function<void()> _onClose;
  RelayTab _tab = RelayTab::online;
  RelayOnlineNotify* _relayOnlineNotify;
  RelayPoolNotify* _relayPoolNotify;
  RelayABCNotify* _relayABCNotify;
  RelayOverlayType _overlay = RelayOverlayType::none;
  RelayOverlayType _innerOverlay = RelayOverlayType::none;
  std::shared_ptr<RelayPoolUI> _selectedPool;
  bool _innerAdd = false;
  QList<qint64> _createdRelayIds;
  bool _shown = false;

  QWidget* _close = nullptr;
  QList<QWidget*> _tabItems;
  QVBoxLayout* _body;
  DynamicListWidget* _list = nullptr;
  QToolButton* _add = nullptr;
  RelayOverlayLayer* _layer = nullptr;
  RelayOverlayLayer* _innerLayer = nullptr;
  QPointer<QWidget> _overlayView;
  QPointer<QWidget> _innerView;
  AlertCapableMixin _mixin{this};
};

}  // namespace tzm
