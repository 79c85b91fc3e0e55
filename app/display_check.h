// Start-up without a graphical display. Qt's own answer is a few lines of
// plugin diagnostics and an abort; the program says instead, in one line on
// standard error, that it needs a display and how to run it under a virtual
// one, and exits with status 1.
#pragma once

#include <QtCore/QtMessageHandler>

#include <string>

namespace qvx::app {

// The exit status of a start refused for want of a display.
inline constexpr int kNoDisplayExitCode = 1;

// Why no display can be reached, judged from the environment alone
// (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY): "" when one may be, or when the
// user named a platform that needs none (offscreen, minimal, vnc ...) or named
// one with Qt's -platform option among the program's arguments.
std::string MissingDisplayReason(int argc, const char* const* argv);

// The one line the program says, without its line end.
std::string NoDisplayLine(const std::string& reason);

// Held around the construction of the QApplication: a fatal message Qt raises
// while it sets up its platform (a display named but not reachable) becomes
// NoDisplayLine and exit status 1; the platform's warnings of that moment are
// held back and passed on only if the set-up succeeds (Release).
class TPlatformStartGuard {
public:
    TPlatformStartGuard();
    ~TPlatformStartGuard();
    TPlatformStartGuard(const TPlatformStartGuard&) = delete;
    TPlatformStartGuard& operator=(const TPlatformStartGuard&) = delete;

    // The platform stands: gives the held warnings to Qt's handler and puts it back.
    void Release();

private:
    QtMessageHandler previous_;
    bool released_ = false;
};

}  // namespace qvx::app
