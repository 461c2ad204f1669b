// GoogleTest main for the widget tests of this folder. The QApplication lives in a test
// environment, not in main(): listing the tests must work without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class WidgetsEnvironment : public ::testing::Environment {
 public:
  WidgetsEnvironment(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_;  // QApplication keeps a reference to it
  char** argv_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
