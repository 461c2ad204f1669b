// The page on which a person reviews the chat space an invite offers and joins or declines it:
// "Join Chat Space" with no back button, a welcome card, the edit form set up for a member (name
// read-only, alias, notifications, relay pool), and at the bottom "Join Chat Space" and "Decline
// Invite". Pushed, its route closes with the result (its index); embedded, the result goes to
// `onResult`. A join is reported only when the worker's answer held the chat space.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/channelz/channel_edit_form.h"
#include "tessamir/channelz/channel_ui_results.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;
class SheetButtonW;

class InviteConfirmationPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 500;
  static constexpr int kWideScreen = 600;
  static inline const QString kNoLongerPending = QStringLiteral("the invite is no longer pending");

  InviteConfirmationPage(std::shared_ptr<ChannelStateUI> channel, bool isEmbedded,
                         std::function<void(InviteConfirmationResult)> onResult = {},
                         QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
  const bool isEmbedded;

  // ---- state and views, for tests
  bool isProcessing() const { return _isProcessing; }
  ChannelEditForm* form() const { return _formKey.data(); }
  SheetButtonW* joinButton() const { return _join; }
  SheetButtonW* declineButton() const { return _decline; }
  QWidget* content() const { return _content; }

  // ---- actions
  QCoro::Task<> _handleJoin();
  QCoro::Task<> _handleDecline();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _setProcessing(bool processing);
  void _rebuildButtons();
  void _finish(InviteConfirmationResult result);

  std::function<void(InviteConfirmationResult)> _onResult;
  bool _isProcessing = false;
  QPointer<ChannelEditForm> _formKey;
  QVBoxLayout* _column;
  QWidget* _content;
  QScrollArea* _scroll;
  QWidget* _bottom;
  QVBoxLayout* _buttons;
  SheetButtonW* _join = nullptr;
  SheetButtonW* _decline = nullptr;
};

}  // namespace tzm
