#pragma once
// Cipher ids of the channel cipher chain. The ids are stored in channel configurations and
// travel inside every cipher operation, so they never change.

#include <QString>

namespace tzm {

struct CipherConstants {
  static constexpr int argon2id = 1;
  static constexpr int pbkdf2 = 2;
  static constexpr int hkdf = 3;
  static constexpr int hchacha20 = 4;
  static constexpr int aes128Gcm = 10;
  static constexpr int aes192Gcm = 11;
  static constexpr int aes256Gcm = 12;
  static constexpr int chacha20Poly1305 = 13;
  static constexpr int xchacha20Poly1305 = 14;
  static constexpr int aes128Cbc = 20;
  static constexpr int aes192Cbc = 21;
  static constexpr int aes256Cbc = 22;
  static constexpr int aes128Ctr = 23;
  static constexpr int aes192Ctr = 24;
  static constexpr int aes256Ctr = 25;
  static constexpr int chacha20 = 26;
  static constexpr int xchacha20 = 27;
  static constexpr int hmacSha256 = 30;
  static constexpr int hmacSha384 = 31;
  static constexpr int hmacSha512 = 32;
  static constexpr int blake2b = 33;
  static constexpr int blake2s = 34;
  static constexpr int poly1305 = 35;
  static constexpr int sha256 = 40;
  static constexpr int sha384 = 41;
  static constexpr int sha512 = 42;
  static constexpr int blake2bHash = 43;
  static constexpr int blake2sHash = 44;

  // The name of a known id, else "Unknown Cipher (<id>)".
  static QString getCipherName(int id);
};

}  // namespace tzm
