// The program: reads its command line (--data-dir DIR, --password-file FILE),
// starts, and runs the message loop until the main window closes.
#include <QtWidgets/QApplication>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/core/application_core.h"
#include "app/display_check.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_application.h"

int main(int argc, char** argv) {
    if (const std::string missing = qvx::app::MissingDisplayReason(argc, argv); !missing.empty()) {
        std::fprintf(stderr, "%s\n", qvx::app::NoDisplayLine(missing).c_str());
        return qvx::app::kNoDisplayExitCode;
    }
    qvx::app::TPlatformStartGuard platformStart;
    QApplication application(argc, argv);
    platformStart.Release();
    qvx::SetUpApplication(QStringLiteral("MRV (Miravell)"));
    // What Qt took from the command line is gone from arguments().
    std::vector<std::string> arguments;
    const QStringList given = QApplication::arguments();
    for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toStdString());

    std::unique_ptr<qvx::app::TApplicationCore> core;
    try {
        core = qvx::app::TApplicationCore::FromCommandLine(arguments);
    } catch (const std::exception& error) {
        qvx::ShowErrorBox(QString::fromUtf8(error.what()));
        return 1;
    }
    int exitCode = 0;
    {
        qvx::app::TStartedProgram program = qvx::app::StartProgram(*core);
        exitCode = QApplication::exec();
    }
    return exitCode;
}
