// The modal dialog that fetches the chat space an invite code offers, while its loader runs. It
// cannot be dismissed by a tap outside. Success closes it at once; a failure is shown until "OK";
// "Cancel" closes it at once and the loader's late outcome is dropped.
//
//   auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
//   std::optional<InviteLoadingData> outcome =
//       co_await showInviteLoadingDialog(context, sharedChannelLoader(code, offered));
//   // success: *offered holds the chat space for the confirmation page
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "tessamir_core/iso_records/share_pkg_result.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tzm {

class ChannelStateUI;

class InviteLoadTimeout : public std::runtime_error {
 public:
  InviteLoadTimeout() : std::runtime_error("invite load timed out") {}
};

// The worker could not offer the invite and said why, in the invitee's words.
class InviteLoadRefused : public std::runtime_error {
 public:
  explicit InviteLoadRefused(QString text)
      : std::runtime_error(text.toStdString()), problem(std::move(text)) {}
  QString problem;
};

using InviteLoader = std::function<QCoro::Task<SharePkgResult>()>;

inline const QString kInviteAlreadyMember =
    QStringLiteral("You are already a member of this chat space.");
inline const QString kInviteFailed =
    QStringLiteral("Failed to retreive chat space. The invite may be expired or invalid.");
inline const QString kInviteTimedOut = QStringLiteral("Loading invite from server timed out.");
inline constexpr std::chrono::seconds kInviteLoadLimit{16};

enum class InviteLoadingResult { success, error, cancelled };

struct InviteLoadingData {
  InviteLoadingResult result;
  std::optional<QString> message;  // for error only

  static InviteLoadingData error(QString message) {
    return {InviteLoadingResult::error, std::move(message)};
  }
};

// For log lines: "InviteLoadingResult.error: " and the message, "InviteLoadingResult.cancelled",
// or "null" for a dialog closed by other means.
QString inviteLoadingText(const std::optional<InviteLoadingData>& data);

// Asks the worker for the chat space `code` offers, within kInviteLoadLimit on the UI timers (a
// time-out throws InviteLoadTimeout); the offered chat space (or none) goes to `offered`.
InviteLoader sharedChannelLoader(QString code,
                                 std::shared_ptr<std::shared_ptr<ChannelStateUI>> offered);

// The data the dialog closed with; none when it went by other means (its page went away).
QCoro::Task<std::optional<InviteLoadingData>> showInviteLoadingDialog(QWidget* context,
                                                                      InviteLoader loader);

// The dialog's card; its loader starts when it is shown through showInviteLoadingDialog.
class _InviteLoadingDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 340;  // within 280 to 400

  _InviteLoadingDialog(InviteLoader loader, QString title = QStringLiteral("Joining Chat Space"),
                       QString message = QStringLiteral("Fetching chat space details..."),
                       QWidget* parent = nullptr);

  const QString title;
  const QString message;

  bool _isLoading = true;
  bool _hasError = false;
  std::optional<QString> _errorMessage;

  QPushButton* button() const { return _button; }
  QLabel* shownText() const { return _text; }

  QCoro::Task<> _loadInvite();
  // Closes the route with `data` (kept for showInviteLoadingDialog).
  void _close(InviteLoadingData data);
  std::optional<InviteLoadingData> closedWith() const { return *_closedWith; }
  // Outlives the dialog.
  std::shared_ptr<std::optional<InviteLoadingData>> closedWithSlot() const { return _closedWith; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _rebuild();

  InviteLoader _loader;
  std::shared_ptr<std::optional<InviteLoadingData>> _closedWith =
      std::make_shared<std::optional<InviteLoadingData>>();
  QVBoxLayout* _layout;
  QWidget* _body = nullptr;
  QLabel* _text = nullptr;
  QPushButton* _button = nullptr;
};

}  // namespace tzm
