// The home list's delete question for one chat space: "Delete Chat Space?", the note every member
// reads, and the one choice that fits the person: an administrator may delete it for everyone
// (from the relays), a member may tell the others of the departure. "Delete" sends the request;
// a completed one (true or false) closes the dialog with its alert, a failed one keeps it open
// and ready for another try.
//
//   co_await DeleteChannelDialog::show(channel, context);   // when it has closed
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <chrono>
#include <memory>

#include "tessamir/ui_utilz/route.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;

class DeleteChannelDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kSuccessAlert = std::chrono::seconds(2);
  static constexpr auto kFailureAlert = std::chrono::seconds(3);

  explicit DeleteChannelDialog(std::shared_ptr<ChannelStateUI> channel, QWidget* parent = nullptr);

  // As a dialog over the page of `context` that a tap outside closes.
  static RouteResult show(std::shared_ptr<ChannelStateUI> channel, QWidget* context);

  // The question with the display name, plain text.
  static QString question(const ChannelStateUI& channel);

  bool deleteForEveryone() const { return _deleteForEveryone; }
  bool notifyMembers() const { return _notifyMembers; }
  bool isDeleting() const { return _deleting; }
  // The administrator's or the member's check box.
  QCheckBox* checkBox() const { return _check; }
  QPushButton* cancelButton() const { return _cancel; }
  QPushButton* deleteButton() const { return _delete; }

  QCoro::Task<> _handleDelete();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setDeleting(bool deleting);

  std::shared_ptr<ChannelStateUI> _channel;
  bool _deleteForEveryone = false;
  bool _notifyMembers = false;
  bool _deleting = false;
  QCheckBox* _check;
  QPushButton* _cancel;
  QPushButton* _delete;
  QWidget* _spinner;
  QScrollArea* _scroll;
  QVBoxLayout* _layout;
};

}  // namespace tzm
