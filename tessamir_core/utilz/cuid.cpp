/*
 * Draws identifiers from libsodium's random source and checks texts against the same form. Both
 * sides rely on the same length and the same ASCII ranges, so a change to an alphabet must also
 * reach the validator.
 */
#include "tessamir_core/utilz/cuid.h"

#include <sodium.h>

#include "tessamir_core/exceptionz/tzm_wtf_exception.h"

namespace tzm {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kLettersDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr quint32 kLetterCount = sizeof(kLetters) - 1;
constexpr quint32 kLetterDigitCount = sizeof(kLettersDigits) - 1;

void _ensureSodium() {
  // sodium_init is safe to call from any thread and more than once.
  static const int rc = sodium_init();
  if (rc < 0) throw TzmWtfException(QStringLiteral("libsodium could not be initialised"));
}

bool _isLetter(QChar c) {
  return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

bool _isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

QString Cuid::generate() {
  _ensureSodium();
  // The contents start undefined, so the writes below must cover positions 0 to 23.
  QString id(kLength, Qt::Uninitialized);
  // randombytes_uniform rejects out-of-range draws, so no character is favoured.
  id[0] = QLatin1Char(kLetters[randombytes_uniform(kLetterCount)]);
  for (qsizetype i = 1; i < kLength; ++i) {
    id[i] = QLatin1Char(kLettersDigits[randombytes_uniform(kLetterDigitCount)]);
  }
  return id;
}

bool Cuid::isGeneratedId(QStringView text) {
  // The length test comes first because front() needs a non-empty text.
  if (text.size() != kLength || !_isLetter(text.front())) return false;
  for (qsizetype i = 1; i < kLength; ++i) {
    if (!_isLetter(text[i]) && !_isDigit(text[i])) return false;
  }
  return true;
}

}  // namespace tzm
