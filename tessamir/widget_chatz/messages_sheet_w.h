// The "Messages" sheet of a chat space: reload its messages from storage,
// delete them all (here or for every member, behind a confirmation panel), and
// choose its message lifecycle from presets or as a custom number of days.
// Shown in a chat column's overlay (which gives onClose) or as a modal sheet of
// its own (showAsSheet()). Outcomes are alerts; a success closes the sheet. A request
// that ends after the sheet has gone still shows its alert and touches no
// widget.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/route.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tzm {

class AnimationController;
class ChannelStateUI;
class SheetButtonW;

class MessagesSheetW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr auto kPanelAnimation = std::chrono::milliseconds(250);

  explicit MessagesSheetW(std::shared_ptr<ChannelStateUI> channelStateUI,
                          std::function<void()> onClose = {}, QWidget* parent = nullptr);

  // As a modal sheet over the page of `context`, closing its own route.
  static RouteResult showAsSheet(QWidget* context, std::shared_ptr<ChannelStateUI> channelStateUI);

  // ---- state, for the views and tests
  bool isBusy() const { return _isBusy; }
  bool deleteForAll() const { return _deleteForAll; }
  bool showDeleteConfirm() const { return _showDeleteConfirm; }
  std::optional<qint64> selectedDays() const { return _selectedDays; }
  bool isCustom() const { return _isCustom; }
  QLineEdit* customDaysField() const { return _customDaysController; }
  QCheckBox* deleteForAllBox() const { return _deleteForAllBox; }
  // The chips in order: the six presets, then "Custom".
  QList<QWidget*> chips() const { return _chips; }

  // ---- actions
  QCoro::Task<> _onReload();
  void _toggleDeleteConfirm();
  QCoro::Task<> _executeDelete();
  void _selectPreset(std::optional<qint64> days);
  void _selectCustom();
  QCoro::Task<> _onSave();
  void _closeSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  void setBusy(bool busy);
  void refresh();
  void rebuildActionButtons();

  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void()> _onClose;
  bool _isBusy = false;
  bool _deleteForAll = false;
  bool _showDeleteConfirm = false;
  std::optional<qint64> _selectedDays;
  bool _isCustom = false;

  QVBoxLayout* _layout;
  SheetButtonW* _reload;
  SheetButtonW* _deleteAll;
  QWidget* _panel;
  QCheckBox* _deleteForAllBox;
  SheetButtonW* _panelCancel;
  SheetButtonW* _panelConfirm;
  AnimationController* _panelAnim;
  QWidget* _chipRow;
  QList<QWidget*> _chips;
  QWidget* _customRow;
  QLineEdit* _customDaysController;
  QPointer<QWidget> _actions;
};

}  // namespace tzm
