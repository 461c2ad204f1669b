// The UI context's wall clock. Everything in the UI that asks "what time is it" asks this, so tests
// run on a virtual clock (testing/ui/virtual_time.h).
#pragma once

#include <QtGlobal>

namespace tzm {

class UiClock {
 public:
  virtual ~UiClock() = default;
  // Milliseconds since the epoch.
  virtual qint64 nowMs() const = 0;
};

class SystemUiClock final : public UiClock {
 public:
  qint64 nowMs() const override;
};

}  // namespace tzm
