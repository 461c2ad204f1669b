/*
 * Installs itself as Qt's animation driver for its lifetime and ticks the animations against a
 * clock moved by hand.
 */
#include "virtual_animation_driver.h"

#include <QCoreApplication>

namespace tzm::test {

VirtualAnimationDriver::VirtualAnimationDriver() {
  install();
}

VirtualAnimationDriver::~VirtualAnimationDriver() {
  uninstall();
}

void VirtualAnimationDriver::advanceBy(qint64 ms) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  elapsed_ += ms;
  advance();
}

}  // namespace tzm::test
