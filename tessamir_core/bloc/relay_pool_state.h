// One relay pool at run time in the background worker.
#pragma once

#include "tessamir_core/share/relay_state_base.h"

namespace tzm {

class RelayPoolState : public RelayPoolStateBase {
 public:
  using RelayPoolStateBase::RelayPoolStateBase;
};

}  // namespace tzm
