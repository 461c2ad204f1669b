// The "Share Chat Space" sheet: a fresh invite code per opening, for whom the invite is and how
// long it stays valid, and "Share", which asks the worker to park the chat space's share package
// under the code (at most 16 s on the UI timers). On success the invite joins the chat space's
// view model, its link goes to the clipboard and the sheet closes. While sharing, the sheet
// ignores input and cannot be left; a reply that comes after the sheet closed changes nothing.
//
//   StyledSheetContainer::show(context, new ChannelShareW(channel));   // closes its own route
//   new StyledSheetContainer(new ChannelShareW(channel, [..] { hide(); }))  // a column overlay
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "tessamir_core/data/channel_share_invite_data.h"

class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;
class SnapWheelW;

class ChannelShareW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr std::chrono::milliseconds kShareLimit{16000};
  static constexpr std::chrono::milliseconds kSuccessDelay{350};
  static constexpr qint64 kMinimumMinutes = 5;
  static const QList<int>& dayValues();     // 0 .. 364
  static const QList<int>& hourValues();    // 0 .. 24
  static const QList<int>& minuteValues();  // 0, 5, 15, 30, 45

  explicit ChannelShareW(std::shared_ptr<ChannelStateUI> channelStateUI,
                         std::function<void()> onClose = {}, QWidget* parent = nullptr);

  // ---- state
  const QString& inviteCode() const { return _inviteCode; }
  ShareType selectedShareType() const { return _selectedShareType; }
  int selectedDays() const { return _selectedDays; }
  int selectedHours() const { return _selectedHours; }
  int selectedMinutes() const { return _selectedMinutes; }
  bool hasChanges() const { return _hasChanges; }
  bool isSharing() const { return _isSharing; }
  // Off for a member of a chat space whose sharing is off; its administrator may always share
  // (what joins then carries sharing off).
  bool sharingAllowed() const;
  static const QString kSharingOffText;

  static qint64 totalMinutes(qint64 days, qint64 hours, qint64 minutes) {
    return days * 1440 + hours * 60 + minutes;
  }
  qint64 _totalMinutes() const {
    return totalMinutes(_selectedDays, _selectedHours, _selectedMinutes);
  }
  bool _isValidDuration() const { return _totalMinutes() >= kMinimumMinutes; }
  QString _durationDisplayString() const;

  // ---- views, for tests
  SnapWheelW* daysWheel() const { return _days; }
  SnapWheelW* hoursWheel() const { return _hours; }
  SnapWheelW* minutesWheel() const { return _minutes; }
  QRadioButton* radio(ShareType type) const;
  QLabel* minimumHint() const { return _minimumHint; }
  // The notice shown instead of the invite settings when sharing is off; none otherwise.
  QLabel* sharingOffNotice() const { return _sharingOff; }
  QWidget* actions() const { return _actions; }

  // ---- actions
  void _selectShareType(ShareType type);
  QCoro::Task<> _handleCancel();
  QCoro::Task<> _handleShareChannel();
  void _closeSheet();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  static QString _generateNewInviteCode();
  void setSharing(bool sharing);
  void refresh();
  void rebuildActionButtons();

  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void()> _onClose;
  const QString _inviteCode;
  ShareType _selectedShareType = ShareType::singlePerson;
  int _selectedDays = 0;
  int _selectedHours = 1;
  int _selectedMinutes = 0;
  bool _hasChanges = false;
  bool _isSharing = false;

  QVBoxLayout* _layout;
  QWidget* _body;
  QLabel* _badge;
  QLabel* _minimumHint;
  QLabel* _sharingOff = nullptr;
  QRadioButton* _single;
  QRadioButton* _group;
  SnapWheelW* _days;
  SnapWheelW* _hours;
  SnapWheelW* _minutes;
  QWidget* _actions = nullptr;
};

}  // namespace tzm
