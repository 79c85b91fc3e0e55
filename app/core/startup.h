// The data work of the program's start, in the order of the main window's
// creation: the data folder and, at the first start, a new database file;
// then the connect, the thirteen tables opened in order, and the athletes
// mirror defined and filled. The main window shows the outcome's error in
// its error box and comes up whatever happened; tables a failed step left
// closed stay closed.
#pragma once

#include <string>

#include "app/core/app_paths.h"
#include "platform/os/secret.h"

namespace qvx::app {

class TDataMDL;

struct TStartupOutcome {
    // This start made the database file (it did not exist).
    bool CreatedDatabase = false;
    // Empty when every step ran; else the message of the step that failed
    // (the engine's or the file system's), and the steps after it were skipped.
    std::string Error;

    bool Succeeded() const { return Error.empty(); }
};

// Makes the results database file when it is missing: under a temporary
// name in the data folder first, moved to its own name only when whole, so
// that no half-made file is ever taken for the database; when another
// instance of the program made the file meanwhile, its file is kept and ours
// dropped. True when this call made it. The data folder must exist.
bool CreateDatabaseIfMissing(TDataMDL& module, const std::string& databaseFile,
                             const SecretBuffer& password);

// The main window's creation handler's work (see the file comment). Never
// throws for what a step raises; that is the outcome's error.
TStartupOutcome RunStartup(TDataMDL& module, const TAppPaths& paths, const SecretBuffer& password);

}  // namespace qvx::app
