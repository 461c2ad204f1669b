// Feeds arbitrary text to the invite code parser, which takes whatever a person pastes (a link
// from a chat app, a notification, a deep link): it must find a well-formed code that the text
// holds or none, never crash; and a code it finds must read back as itself and park somewhere.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "tessamir_core/share/invite_code_parser.h"
#include "tessamir_core/share/share_park.h"

namespace {

bool wellFormed(const QString& code) {
  if (code.size() != 36) return false;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzm;
  const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
  const auto code = parseInviteCode(text).inviteCode;
  if (!code) return 0;
  if (!wellFormed(*code)) std::abort();
  if (!text.contains(*code, Qt::CaseInsensitive)) std::abort();
  if (parseInviteCode(*code).inviteCode != code) std::abort();
  if (parseInviteCode(code->toUpper()).inviteCode != code) std::abort();
  if (shareParkId(code->toUpper()) != shareParkId(*code)) std::abort();
  return 0;
}
