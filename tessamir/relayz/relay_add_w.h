// The "Add Relay" sheet: name, host, port and access token, an optional pool, a connection test
// and the add. The test knocks at the relay straight from the UI context through a relay state of
// its own that nothing registers; the add goes through the worker. A test and an add may run side
// by side, each clearing its own flag; banners show only while the sheet is on screen.
//
//   StyledSheetContainer::show(context, new RelayAddW());   // closes its own route
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/input/input_form_manager.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/relay/grpc_service.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class SheetButtonW;

class RelayAddW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  enum Input { kName = 0, kHost = 1, kPort = 2, kToken = 3 };

  using Created = std::function<void(std::shared_ptr<RelayStateUI>)>;

  explicit RelayAddW(std::function<void()> onClose = {}, Created onCreated = {},
                     std::optional<qint64> preselectedPoolDbid = std::nullopt,
                     QWidget* parent = nullptr);
  ~RelayAddW() override;

  InputFormManager& formManager() { return _formManager; }
  const QString& rcuid() const { return _rcuid; }
  bool isTesting() const { return _testing; }
  bool isAdding() const { return _adding; }
  // None when a pool was preselected.
  QComboBox* poolDropdown() const { return _poolDropdown; }
  SheetButtonW* testButton() const { return _testButton; }
  QWidget* actions() const { return _actions; }
  QWidget* form() const { return _form; }
  std::shared_ptr<RelayPoolUI> selectedPool() const { return _selectedPool; }
  // The limits of the test's client (tests shorten them).
  void setTestTimings(GrpcServiceTimings timings) { _testTimings = timings; }

  // The record both the test and the add build from the inputs.
  RelayData relayRecord() const;

  QCoro::Task<> _buttonPressedTestRelay();
  QCoro::Task<> _buttonPressedAddRelay();
  void _closeSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  void setTesting(bool testing);
  void setAdding(bool adding);
  void applyBusy();
  void rebuildTestButton();
  void rebuildActionButtons();
  void banner(const QString& text, bool success);

  std::function<void()> _onClose;
  Created _onCreated;
  std::optional<qint64> _preselectedPoolDbid;
  InputFormManager _formManager;
  QString _rcuid;
  bool _testing = false;
  bool _adding = false;
  std::shared_ptr<RelayPoolUI> _selectedPool;
  GrpcServiceTimings _testTimings;
  QVBoxLayout* _layout;
  QScrollArea* _scroll = nullptr;
  QWidget* _form = nullptr;
  QVBoxLayout* _formLayout = nullptr;
  QComboBox* _poolDropdown = nullptr;
  QWidget* _testRow = nullptr;
  SheetButtonW* _testButton = nullptr;
  QWidget* _actions = nullptr;
};

}  // namespace tzm
