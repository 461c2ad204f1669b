// GoogleTest main for tests that need Qt's event loop (coroutines, timers, queued calls).
// Only a QCoreApplication: test binaries are listed without a display.
#include <QCoreApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
