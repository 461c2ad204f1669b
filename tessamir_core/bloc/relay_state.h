// One relay at run time in the background worker.
#pragma once

#include "tessamir_core/share/relay_state_base.h"

namespace tzm {

class RelayState : public RelayStateBase {
 public:
  using RelayStateBase::RelayStateBase;
};

}  // namespace tzm
