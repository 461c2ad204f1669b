/*
 * Builds the id from libsodium's uniform draws: the first index is below 26, which limits it to
 * letters, and the other 23 are below 36.
 */
#include "tessamir_core/data/random_id.h"

#include <sodium.h>

#include <stdexcept>

namespace tzm::randomid {

QString cuid() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString id(24, Qt::Uninitialized);
  id[0] = QLatin1Char(kAlphabet[randombytes_uniform(26)]);
  for (int i = 1; i < 24; ++i) id[i] = QLatin1Char(kAlphabet[randombytes_uniform(36)]);
  return id;
}

}  // namespace tzm::randomid
