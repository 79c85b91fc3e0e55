/*
 * Judges from the arguments and the environment whether a display can be reached, and watches over
 * Qt's platform start with a message handler of its own. While the guard is active, a fatal
 * message ends the process with one line on standard error, and other messages queue in
 * heldMessages. Release puts the former handler back and replays the queue in order. The queue is
 * shared by the whole process, so two guards must not overlap.
 */
#include "app/display_check.h"

#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::app {
namespace {

// A variable set to an empty text counts as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The messages held back while the platform starts; touched only by the one
// thread that constructs the application, before any other thread runs.
struct THeldMessage {
    QtMsgType type;
    // The context's strings are literals of the caller's code and live on.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::vector<THeldMessage> heldMessages;

void HoldOrRefuse(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // No arguments are at hand here, so only the environment is judged. With DISPLAY set but
        // no server behind it, the reason comes back empty and the general wording is used.
        std::string reason = MissingDisplayReason(0, nullptr);
        if (reason.empty()) reason = "the display could not be reached";
        std::fprintf(stderr, "%s\n", NoDisplayLine(reason).c_str());
        std::fflush(stderr);
        // Ends at once, without destructors or exit handlers, as the application is only half
        // built; hence the flush by hand before it.
        std::_Exit(kNoDisplayExitCode);
    }
    heldMessages.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::string MissingDisplayReason(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform") return "";
    }
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string_view platform = chosen != nullptr ? chosen : "";
    const bool x11 = IsSet("DISPLAY");
    const bool wayland = IsSet("WAYLAND_DISPLAY");
    if (platform.empty()) {
        if (x11 || wayland) return "";
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    // The prefix also matches a name with a suffix, such as "wayland-egl" below.
    if (platform.starts_with("xcb")) return x11 ? "" : "DISPLAY is not set";
    if (platform.starts_with("wayland")) return wayland ? "" : "WAYLAND_DISPLAY is not set";
    return "";
}

std::string NoDisplayLine(const std::string& reason) {
    return "velkaro needs a graphical display (" + reason +
           "); without a screen, run it under a virtual display: xvfb-run -a ./run";
}

TPlatformStartGuard::TPlatformStartGuard() : previous_(qInstallMessageHandler(HoldOrRefuse)) {}

TPlatformStartGuard::~TPlatformStartGuard() { Release(); }

void TPlatformStartGuard::Release() {
    // The destructor calls this again after an explicit Release; a second pass would overwrite any
    // handler installed since.
    if (released_) return;
    released_ = true;
    // Must come before the replay: with HoldOrRefuse still installed, each message would go back
    // into the queue.
    qInstallMessageHandler(previous_);
    std::vector<THeldMessage> held = std::move(heldMessages);
    heldMessages.clear();
    for (const THeldMessage& message : held) {
        const QMessageLogContext context(message.file, message.line, message.function,
                                         message.category);
        qt_message_output(message.type, context, message.text);
    }
}

}  // namespace qvx::app
