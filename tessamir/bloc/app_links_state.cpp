/*
 * Provides the one AppLinksState, built when instance() is first called.
 */
#include "tessamir/bloc/app_links_state.h"

namespace tzm {

AppLinksState& AppLinksState::instance() {
  static AppLinksState state;
  return state;
}

}  // namespace tzm
