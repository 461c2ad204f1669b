// The delete confirmation of a chat space: a surface box (at most 90 % of the
// window width and 400 wide, corner radius 20, a shadow) holding
// DeleteConfirmContent, which asks "Delete Chat Space?", offers an
// administrator "Delete for everyone" and another member "Notify members of
// your departure", and deletes through the worker. While deleting, the choice
// and both buttons are disabled; an error re-enables them after its alert, a
// refusal closes the confirmation with its alert.
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/widget_chatz/chat_column_popup_frame.h"

class QCheckBox;
class QPushButton;
class QToolButton;

namespace tzm {

class ChannelStateUI;

class DeleteConfirmContent : public QWidget {
  Q_OBJECT

 public:
  DeleteConfirmContent(std::shared_ptr<ChannelStateUI> channel, std::function<void()> onCancel,
                       std::function<void()> onDeleted, QWidget* parent = nullptr);

  bool deleteForEveryone() const { return _deleteForEveryone; }
  bool notifyMembersOnLeave() const { return _notifyMembersOnLeave; }
  bool isDeleting() const { return _deleting; }
  // The administrator's or the member's check row.
  QCheckBox* checkRow() const { return _check; }
  QPushButton* cancelButton() const { return _cancel; }
  QPushButton* deleteButton() const { return _delete; }
  QToolButton* closeButton() const { return _close; }
  QString question() const;

  QCoro::Task<> _handleDelete();

 private:
  void setDeleting(bool deleting);

  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void()> _onCancel;
  std::function<void()> _onDeleted;
  bool _deleteForEveryone = false;
  bool _notifyMembersOnLeave = false;
  bool _deleting = false;
  QCheckBox* _check;
  QPushButton* _cancel;
  QPushButton* _delete;
  QToolButton* _close;
  QWidget* _spinner;
};

class ChatColumnOverlayDelete : public ChatColumnPopupFrame {
  Q_OBJECT

 public:
  static constexpr double kWidthShare = 0.9;

  ChatColumnOverlayDelete(std::shared_ptr<ChannelStateUI> channel, std::function<void()> onCancel,
                          std::function<void()> onDeleted, QWidget* parent = nullptr);

  DeleteConfirmContent* content() const { return _content; }

 private:
  DeleteConfirmContent* _content;
};

}  // namespace tzm
