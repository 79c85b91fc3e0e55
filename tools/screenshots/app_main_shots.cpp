// Shots of the program's start and its own small windows: the splash, the
// main window with the Files menu open, Settings, About and Help (Contents),
// over a new database in a temporary data folder.
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "app/about_window.h"
#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/core/database_password.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "app/settings_window.h"
#include "app/splash_window.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using namespace qvx::app;

std::unique_ptr<TApplicationCore> TemporaryCore(const QTemporaryDir& dir) {
    return std::make_unique<TApplicationCore>(TAppPaths(ProgramDir(), dir.path().toStdString()),
                                              SecretBuffer(kDefaultDatabasePassword));
}

void Splash(const QDir& out) {
    TSplashWindow splash;
    splash.ShowNow();
    Settle();
    Capture(splash, out, QStringLiteral("splash.png"));
}

void MainWindow(const QDir& out) {
    QTemporaryDir dir;
    auto core = TemporaryCore(dir);
    core->Paths().MakeDataDir();
    TStartedProgram program = StartProgram(*core, false);
    TMainWindow& window = *program.MainWindow;
    // Without a window manager (the virtual X server) nobody maximises it.
    window.setGeometry(window.screen()->availableGeometry());
    Settle(300);
    QAction* files = window.menuBar()->actions().front();
    QMenu* menu = files->menu();
    menu->popup(window.menuBar()->mapToGlobal(window.menuBar()->actionGeometry(files).bottomLeft()));
    Settle(300);
    QRect area = window.frameGeometry();
    // The menu, the whole tool bar and a little of the empty client area.
    area.setHeight(qMin(area.height(), 480));
    CaptureScreen(*menu, area, out, QStringLiteral("main_window.png"));
    menu->close();
}

void SmallWindows(const QDir& out) {
    QTemporaryDir dir;
    auto core = TemporaryCore(dir);
    core->Paths().MakeDataDir();
    TSettingsWindow settings(*core, nullptr);
    Capture(settings, out, QStringLiteral("settings.png"));
    TAboutWindow about(nullptr);
    Capture(about, out, QStringLiteral("about.png"));
    THelpWindow help(core->Paths(), nullptr);
    Capture(help, out, QStringLiteral("help.png"));
}

const bool kRegistered = AddShot(QStringLiteral("splash"), Splash) &&
                         AddShot(QStringLiteral("main_window"), MainWindow) &&
                         AddShot(QStringLiteral("settings_about_help"), SmallWindows);

}  // namespace
}  // namespace qvx::screenshots
