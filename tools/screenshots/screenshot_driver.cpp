// The screenshot driver: runs every registered shot (or those named on the
// command line after the output folder) under the display it is given,
// normally a virtual X server (scripts/screenshots.sh).
#include "screenshot_driver.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

#include "platform/ui/ui_application.h"

namespace qvx::screenshots {

// The list is a local static, made on the first call. AddShot runs from the static initialisers of
// other files, whose order is not fixed, and a list at namespace scope might not exist yet.
std::vector<TShot>& Shots() {
    static std::vector<TShot> shots;
    return shots;
}

// Returns true so that a constant can be initialised with it and several calls can be joined with
// &&.
bool AddShot(QString name, std::function<void(const QDir& out)> run) {
    Shots().push_back({std::move(name), std::move(run)});
    return true;
}

// Handles events for at least the given time; the short sleep keeps the wait from using a whole
// processor.
void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

namespace {
void Show(QWidget& window) {
    window.move(24, 24);
    window.show();
    window.raise();
    window.activateWindow();
    QElapsedTimer timer;
    timer.start();
    // The native window may not exist at first, hence the null test. After five seconds the shot
    // goes on even if the window was never exposed.
    while (timer.elapsed() < 5000 && !(window.windowHandle() != nullptr && window.windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
}

void Save(const QImage& image, const QDir& out, const QString& file) {
    QString path = out.filePath(file);
    if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else std::printf("%s\n", qPrintable(path));
}
}  // namespace

void Capture(QWidget& window, const QDir& out, const QString& file) {
    if (!window.isVisible()) Show(window);
    Settle();
    Save(window.grab().toImage(), out, file);
}

void CaptureScreen(QWidget& window, const QRect& extra, const QDir& out, const QString& file) {
    if (!window.isVisible()) Show(window);
    Settle(250);
    // An empty extra adds nothing. A frame of 640 by 400 at (24, 24) gives 648 by 408 at (20, 20).
    QRect area = window.frameGeometry().united(extra).adjusted(-4, -4, 4, 4);
    QScreen* screen = window.screen();
    // Pop-ups are windows of their own, which window.grab() would miss, so the screen itself is
    // read.
    Save(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(), out, file);
}

}  // namespace qvx::screenshots

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qvx::SetUpApplication(QStringLiteral("MRV (Miravell)"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [SHOT...]\n", argv[0]);
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const auto& shot : qvx::screenshots::Shots()) {
        // With only the folder given, argc is 2 and every shot runs.
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i) wanted = wanted || shot.Name == QString::fromLocal8Bit(argv[i]);
        if (!wanted) continue;
        // An exception ends only its own shot; the others still run, and the exit code becomes 1.
        try {
            shot.Run(out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(shot.Name), e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
