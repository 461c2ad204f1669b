#pragma once
// Failures of the cipher chain and its pool. Each carries only a fixed text (never key
// material or data); the pool boundary turns them into failed results.

#include <stdexcept>

namespace tzm {

// Input that cannot be processed: too short for a layer, a tag that differs, bad settings.
class CryptoArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A cipher id that has no layer.
class CryptoUnsupportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An AEAD layer rejected its input (wrong key, wrong associated data, altered bytes).
class CryptoAuthenticationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Key text that is not valid base64url.
class CryptoFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A library call failed where it should not (allocation, invalid library state).
class CryptoPrimitiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cipher operation that came back failed, as a provider reports it.
class CryptoProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A manager used before it was initialised.
class CryptoStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace tzm
