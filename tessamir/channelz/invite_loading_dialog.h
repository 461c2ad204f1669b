// The modal dialog that fetches a chat space offered by an invite code. It cannot be dismissed by
// a tap outside; it closes itself on success, else shows why and waits for "Close". The caller's
// loader throws InviteLoadTimeout when its time limit passed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "tessamir_core/iso_records/share_pkg_result.h"

namespace tzm {

class InviteLoadTimeout : public std::runtime_error {
 public:
  InviteLoadTimeout() : std::runtime_error("invite load timed out") {}
};

using InviteLoader = std::function<QCoro::Task<SharePkgResult>()>;

inline const QString kInviteAlreadyMember =
    QStringLiteral("You are already a member of this chat space.");
inline const QString kInviteFailed =
    QStringLiteral("Failed to retreive chat space. The invite may be expired or invalid.");
inline const QString kInviteTimedOut = QStringLiteral("Loading invite from server timed out.");

class ChannelStateUI;
inline constexpr std::chrono::seconds kInviteLoadLimit{16};

// Asks the worker for the chat space `code` offers, within 16 s; the offered chat space (or none)
// goes to `offered`.
InviteLoader sharedChannelLoader(QString code,
                                 std::shared_ptr<std::shared_ptr<ChannelStateUI>> offered);

// True when the loader succeeded (success or someDuplicates); completes once the dialog is gone.
QCoro::Task<bool> showInviteLoadingDialog(QWidget* context, InviteLoader loader);

}  // namespace tzm
