// The push-token service. The desktop has no push messaging, so there is never a token; nothing
// here handles push messages either, since nothing could deliver one.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace tzm {

class FCM {
 public:
  static QCoro::Task<std::optional<QString>> forceRefreshToken() { co_return std::nullopt; }
};

}  // namespace tzm
