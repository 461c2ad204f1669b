// Deep links and notification taps. Until they are built this is a layer that does nothing: no
// link is ever pending, and there is no subscription to cancel.
#pragma once

namespace tzm {

class AppLinksState {
 public:
  static AppLinksState& instance();

  bool hasPendingLink() const { return false; }
  void cancelSubscription() {}
};

}  // namespace tzm
