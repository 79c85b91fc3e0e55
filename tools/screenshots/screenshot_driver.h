// The screenshot driver's parts: each window family registers a shot that
// shows its windows on sample data and writes one PNG per window (and report
// PDFs, which the script turns into page images) into the output folder.
//
// A window family adds one file here (tools/screenshots/*.cpp are all built
// into the driver) that registers its shots with AddShot, and links its
// library to qvx_screenshots in tools/CMakeLists.txt. Every shot makes its own
// sample data, so shots run alone too: qvx_screenshots DIR NAME...
#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>

#include <functional>
#include <vector>

class QWidget;

namespace qvx::screenshots {

struct TShot {
    QString Name;
    std::function<void(const QDir& out)> Run;
};

std::vector<TShot>& Shots();

// Registers a shot at start-up: static const bool registered = AddShot(...).
bool AddShot(QString name, std::function<void(const QDir& out)> run);

// Shows the window at the screen's corner, lets it paint, and writes it.
void Capture(QWidget& window, const QDir& out, const QString& file);
// Writes the screen's rectangle around window and its pop-ups (a list
// dropped down, a menu open).
void CaptureScreen(QWidget& window, const QRect& extra, const QDir& out, const QString& file);
// Runs the event loop for a moment.
void Settle(int milliseconds = 120);

}  // namespace qvx::screenshots
