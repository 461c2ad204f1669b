// The deep link an invite travels in: the app shell's link handler and the invite-code parser
// read exactly this form. The link is a bearer secret: it goes to the clipboard, never to a log.
#pragma once

#include <QString>

namespace tzm {

inline constexpr const char* kInviteLinkPrefix = "com.tessamir://tzm/chat?invite-code=";

inline QString inviteLink(const QString& inviteCode) {
  return QString::fromLatin1(kInviteLinkPrefix) + inviteCode;
}

}  // namespace tzm
