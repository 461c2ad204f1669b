// GoogleTest main for widget tests. The QApplication is made in a GoogleTest Environment, not in
// main(): CTest lists a binary's tests by running it at test time without a display, and listing
// runs no Environment. Tests started by hand get the same platform, scale and fonts as under CTest.
#include <gmock/gmock.h>

#include <QApplication>
#include <memory>

#ifndef TZM_UI_FONTCONFIG_FILE
#error "the build defines TZM_UI_FONTCONFIG_FILE"
#endif

namespace {

class QApplicationEnvironment final : public ::testing::Environment {
 public:
  QApplicationEnvironment(int argc, char** argv) : _argc(argc), _argv(argv) {}

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "1");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) {
      qputenv("FONTCONFIG_FILE", TZM_UI_FONTCONFIG_FILE);
    }
    // Start-up asks the session bus for the notification server: tests that want one run a bus of
    // their own, the rest must not reach the desktop's (nor a keyring it would start).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    _app = std::make_unique<QApplication>(_argc, _argv);
  }

  void TearDown() override { _app.reset(); }

 private:
  int _argc;
  char** _argv;
  std::unique_ptr<QApplication> _app;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
