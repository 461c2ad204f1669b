// The outcome of a store write. The type is [[nodiscard]] because a coroutine's own attribute
// does not reach `co_await`: dropping the awaited result of a write warns, so a failed write can
// only pass as success where a caller says so.
#pragma once

#include <stdexcept>
#include <string>

namespace tzm {

struct [[nodiscard]] StoreResult {
  constexpr StoreResult() = default;
  constexpr StoreResult(bool stored) : ok(stored) {}  // NOLINT: `co_return true;` stays readable
  constexpr operator bool() const { return ok; }     // NOLINT: `if (!co_await store...)`
  bool ok = false;
};

// For a step whose catch already answers its operation's failure: a failed write (its reason is
// in the log already) fails the step.
inline void requireStored(StoreResult result, const char* record) {
  if (!result) throw std::runtime_error(std::string(record) + " could not be stored");
}

}  // namespace tzm
