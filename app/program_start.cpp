/*
 * Brings the program up step by step and reports failures in two ways: a failed outcome from
 * CreateMainWindow is shown and also returned to the caller, while an EAppError from
 * ShowMainWindow is only shown.
 */
#include "app/program_start.h"

#include <memory>

#include "app/core/app_error.h"
#include "app/core/application_core.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "platform/ui/dialogs.h"

namespace qvx::app {

TStartedProgram StartProgram(TApplicationCore& core, bool showSplash, const TWindowRegistry& registry) {
    TStartedProgram program;
    std::unique_ptr<TSplashWindow> splash;
    if (showSplash) {
        splash = std::make_unique<TSplashWindow>();
        splash->ShowNow();
    }
    core.CreateDataModule();
    program.Outcome = core.CreateMainWindow();
    program.MainWindow = std::make_unique<TMainWindow>(core, registry);
    if (!program.Outcome.Succeeded()) ShowErrorBox(QString::fromStdString(program.Outcome.Error));
    splash.reset();
    program.MainWindow->showMaximized();
    // Any exception other than EAppError leaves the function and destroys the main window along
    // with program.
    try {
        core.ShowMainWindow();
    } catch (const EAppError& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    }
    return program;
}

}  // namespace qvx::app
