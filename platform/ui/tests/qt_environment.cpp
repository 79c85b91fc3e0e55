// One QApplication for the whole test binary, made before the first test and
// destroyed after the last; the offscreen platform unless the environment
// names another. The dialog service is the scripted double in every test
// (ui_test_support.h), so no test can open a real modal dialog.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <memory>

#include "platform/ui/dialogs.h"

namespace qvx {
namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationDisplayName(QStringLiteral("Velkaro"));
        InstallErrorBoxHandler();
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "qvx_ui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
}  // namespace qvx
