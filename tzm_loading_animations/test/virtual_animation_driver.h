#pragma once

#include <QAnimationDriver>

namespace tzm::test {

// Drives every Qt animation from a virtual clock while it exists: time moves only when a test
// calls advanceBy, so animations step deterministically and tests never wait.
class VirtualAnimationDriver : public QAnimationDriver {
 public:
  VirtualAnimationDriver();
  ~VirtualAnimationDriver() override;

  // Lets animations started since the last step join the clock (Qt registers them through a
  // queued call), then moves the clock and ticks.
  void advanceBy(qint64 ms);

  qint64 elapsed() const override { return elapsed_; }

 private:
  qint64 elapsed_ = 0;
};

}  // namespace tzm::test
