// Finds an invite code in whatever a person typed or pasted: the bare code, the invite link
// "com.tessamir://tzm/chat?invite-code=<UUID>" or any text around it.
//
// An invite code is a bearer secret: log Zlog::fingerprint(code), never the code.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace tzm {

class InviteCodeParseResult {
 public:
  // The code in lower case; none when the text holds no code.
  std::optional<QString> inviteCode;

  static InviteCodeParseResult ok(const QString& code) { return InviteCodeParseResult(code); }
  static InviteCodeParseResult fail() { return InviteCodeParseResult(std::nullopt); }

 private:
  explicit InviteCodeParseResult(std::optional<QString> code) : inviteCode(std::move(code)) {}
};

// The first UUID (8-4-4-4-12 hexadecimal digits of either case) anywhere in the text. Pure.
InviteCodeParseResult parseInviteCode(const QString& text);

}  // namespace tzm
