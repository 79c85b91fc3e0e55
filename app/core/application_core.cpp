/*
 * Carries the program's start as steps that share the paths, the password and the data module. The
 * constructor starts the engine, CreateDataModule must come next, and CreateMainWindow then runs
 * the start-up work on that module. The two Create methods throw a logic_error when called out of
 * order.
 */
#include "app/core/application_core.h"

#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/settings_file.h"
#include "engine/access/engine_start.h"

namespace qvx::app {

std::unique_ptr<TApplicationCore> TApplicationCore::FromCommandLine(
    const std::vector<std::string>& arguments) {
    const TCommandLine commandLine = ParseCommandLine(arguments);
    TAppPaths paths = TAppPaths::ForProgram(commandLine);
    auto core = std::make_unique<TApplicationCore>(std::move(paths),
                                                   DatabasePassword(commandLine.PasswordFile));
    core->SetCommandLineFile(commandLine.FileName);
    return core;
}

TApplicationCore::TApplicationCore(TAppPaths paths, SecretBuffer password)
    : paths_(std::move(paths)), password_(std::move(password)) {
    // If this throws, the destructor does not run, so StopEngine is not called.
    StartEngine();
}

TApplicationCore::~TApplicationCore() {
    // Freed by hand because members are destroyed after the destructor's body, when the engine
    // would already be stopped.
    module_.reset();
    StopEngine();
}

TDataMDL& TApplicationCore::CreateDataModule() {
    if (module_) throw std::logic_error("the data module exists already");
    module_ = std::make_unique<TDataMDL>();
    return *module_;
}

TStartupOutcome TApplicationCore::CreateMainWindow() {
    if (!module_) throw std::logic_error("the data module is made before the main window");
    TStartupOutcome outcome = RunStartup(DataMDL(), paths_, password_);
    password_.clear();
    return outcome;
}

void TApplicationCore::ShowMainWindow() { LoadSettingsOnShow(paths_.SettingsFile(), live_); }

}  // namespace qvx::app
