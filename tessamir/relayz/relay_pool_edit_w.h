// The sheet that makes a relay pool ("Add Relay Pool") or changes one ("Edit Relay Pool"): its
// name, mode and relays in priority order. Reordering, removing and adding change only the
// sheet's own list; "Add"/"Save" sends the pool through AppActionsUI and "Cancel" drops the
// changes. A failed save keeps the sheet open with them.
//
//   StyledSheetContainer::show(context, new RelayPoolEditW(pool, true));   // closes its route
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/input/input_form_manager.h"
#include "tessamir_core/data/relay_mode.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class RelayOrderListW;

class RelayPoolEditW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr int kMaxListHeight = 350;

  RelayPoolEditW(std::shared_ptr<RelayPoolUI> pool, bool editMode,
                 std::function<void()> onClose = {}, std::function<void()> onRequestAddRelay = {},
                 QWidget* parent = nullptr);
  ~RelayPoolEditW() override;

  bool editMode() const { return _editMode; }
  const std::shared_ptr<RelayPoolUI>& pool() const { return _pool; }
  InputFormManager& formManager() { return _formManager; }
  RelayMode selectedMode() const { return _selectedMode; }
  const QList<qint64>& relayList() const { return _relayList; }
  std::optional<qint64> selectedRelay() const { return _selectedRelay; }
  bool isSaving() const { return _saving; }

  QComboBox* modeDropdown() const { return _modeDropdown; }
  QComboBox* relayDropdown() const { return _relayDropdown; }
  QWidget* addRelayButton() const { return _addRelayButton; }
  QWidget* createRelayButton() const { return _createRelayButton; }
  RelayOrderListW* orderList() const { return _orderList; }
  QWidget* actions() const { return _actions; }
  QWidget* form() const { return _form; }

  // The person's steps, as the views run them.
  void selectMode(RelayMode mode);
  void moveRelay(int oldIndex, int dropIndex);
  void removeRelay(qint64 relayDbid);
  void selectRelay(std::optional<qint64> relayDbid);
  void addSelectedRelay();
  // Reads the registry again (a relay created meanwhile becomes a candidate).
  void refreshRelays();

  bool _relayOrderChanged() const;
  QCoro::Task<> _buttonPressedSave();
  QCoro::Task<> _addRelayPool();
  QCoro::Task<> _updateRelayPool();
  void _closeSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  void rebuildRelays();
  void rebuildActionButtons();
  void setSaving(bool saving);
  void banner(const QString& text, bool success);

  std::shared_ptr<RelayPoolUI> _pool;
  bool _editMode;
  std::function<void()> _onClose;
  std::function<void()> _onRequestAddRelay;
  InputFormManager _formManager;
  bool _saving = false;
  RelayMode _selectedMode = RelayMode::single;
  QList<qint64> _relayList;
  std::optional<qint64> _selectedRelay;

  QVBoxLayout* _layout;
  QScrollArea* _scroll = nullptr;
  QWidget* _form = nullptr;
  QComboBox* _modeDropdown = nullptr;
  QWidget* _relaysHeading = nullptr;
  QWidget* _relaysBox = nullptr;
  QVBoxLayout* _relaysBoxLayout = nullptr;
  RelayOrderListW* _orderList = nullptr;
  QComboBox* _relayDropdown = nullptr;
  QWidget* _addRelayButton = nullptr;
  QWidget* _createRelayButton = nullptr;
  QWidget* _actions = nullptr;
};

}  // namespace tzm
