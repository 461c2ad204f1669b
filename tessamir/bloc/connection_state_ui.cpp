#include "tessamir/bloc/connection_state_ui.h"

namespace tzm {

ConnectionStateUI& ConnectionStateUI::instance() {
  static ConnectionStateUI state;
  return state;
}

}  // namespace tzm
