// Carries out an app link from a page context: the invitation flow (fetch the offered chat space,
// ask to join, open it), a chat space by uuid in the layout the window width fits, or the relay
// or settings page. Every failure is logged here; none reaches the caller.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <memory>

#include "tessamir/bloc/deep_link_args_data.h"

class QWidget;

namespace tzm {

class ChannelStateUI;

class DeepLinkHandler {
 public:
  static constexpr std::chrono::seconds kErrorAlertDuration{3};
  static constexpr std::chrono::seconds kNotFoundAlertDuration{2};
  static inline const QString kChannelNotFound = QStringLiteral("Channel not found");
  static inline const QString kErrorJoining = QStringLiteral("Error joining chat space: ");

  // Completes once navigation has been started; the invitation flow goes on after it.
  static QCoro::Task<> handle(DeepLinkArgsData data, QPointer<QWidget> context);

  // The word the link navigates by: "invite" when a code is present, else the page, else
  // "channel".
  static QString targetWord(const DeepLinkArgsData& data);

  static QCoro::Task<> _navigateToPage(DeepLinkArgsData data, QPointer<QWidget> context);
  static QCoro::Task<> _handleInviteCode(QString code, QPointer<QWidget> context);
  static QCoro::Task<> _navigateToChannel(QString uuid, QPointer<QWidget> context);
  static QCoro::Task<> _navigateToChannelState(std::shared_ptr<ChannelStateUI> channel,
                                               QPointer<QWidget> context);
  static void _navigateToRelayList(QWidget* context);
  static void _navigateToSettings(QWidget* context);
};

}  // namespace tzm
