/*
 * Keeps one process-wide pointer to the actions object, registered by its subclass. Lookup throws
 * until that object is registered and `initialized`; its destructor clears the pointer only if
 * still its own, so a replacement stays registered.
 */
#include "tessamir_core/proc/pipeline/proc_bg_actions_abstract.h"

#include <stdexcept>

namespace tzm {

namespace {

ProcBgActionsAbstract* gActions = nullptr;

}  // namespace

ProcBgActionsAbstract::~ProcBgActionsAbstract() {
  _releaseInstance(this);
}

ProcBgActionsAbstract& ProcBgActionsAbstract::instance() {
  if (!gActions || !gActions->initialized) {
    throw std::logic_error("AppActionsBG not initialized. Call AppActionsBG.create() first.");
  }
  return *gActions;
}

void ProcBgActionsAbstract::_setInstance(ProcBgActionsAbstract* actions) {
  gActions = actions;
}

void ProcBgActionsAbstract::_releaseInstance(const ProcBgActionsAbstract* actions) {
  if (gActions == actions) gActions = nullptr;
}

}  // namespace tzm
