// The program's start once the command line is read, in this order: the
// splash window shown, the data module made, the main window made (its
// creation connects, opens the tables and fills the athletes mirror; a
// failure is shown in the error box and the main window comes up all the
// same), the splash window closed, the main window shown maximised and
// Settings.ini loaded into the live settings.
#pragma once

#include <memory>

#include "app/core/startup.h"
#include "app/window_registry.h"

namespace qvx::app {

class TApplicationCore;
class TMainWindow;

struct TStartedProgram {
    std::unique_ptr<TMainWindow> MainWindow;
    TStartupOutcome Outcome;
};

// showSplash false leaves the splash window out (tests).
TStartedProgram StartProgram(TApplicationCore& core, bool showSplash = true,
                             const TWindowRegistry& registry = WindowRegistry());

}  // namespace qvx::app
