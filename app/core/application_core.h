// What the program's windows need of the application core, in the order of
// the program's start: the command line read (the data folder, the password),
// the engine started, the data module made, the main window's creation
// (start-up's data work) and its show (Settings.ini), and the live settings
// every window reads. The windows layer makes one and keeps it for the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/app_paths.h"
#include "app/core/live_settings.h"
#include "app/core/startup.h"
#include "platform/os/secret.h"

namespace qvx::app {

class TDataMDL;

class TApplicationCore {
  public:
    // Reads the program's own arguments (what the window toolkit took is
    // gone): the data folder, the password (from --password-file or the
    // default) and the file named for the format editor. EAppError for a wrong command line, a password file others
    // may read, or no data folder; the program then shows the message and ends.
    static std::unique_ptr<TApplicationCore> FromCommandLine(
        const std::vector<std::string>& arguments);
    // Starts the engine.
    TApplicationCore(TAppPaths paths, SecretBuffer password);
    // Frees the data module, then stops the engine.
    ~TApplicationCore();
    TApplicationCore(const TApplicationCore&) = delete;
    TApplicationCore& operator=(const TApplicationCore&) = delete;

    const TAppPaths& Paths() const { return paths_; }
    // The file named on the command line (TCommandLine::FileName); empty when none.
    const std::string& CommandLineFile() const { return commandLineFile_; }
    void SetCommandLineFile(std::string fileName) { commandLineFile_ = std::move(fileName); }
    TLiveSettings& LiveSettings() { return live_; }

    // Makes the data module (after the splash window is shown); once.
    TDataMDL& CreateDataModule();
    // The data module; CreateDataModule must have run.
    TDataMDL& DataMDL() const { return *module_; }
    bool DataModuleMade() const { return module_ != nullptr; }

    // The main window's creation: the start-up's data work (startup.h). The
    // password is wiped afterwards, whatever the outcome; a second call
    // finds none and fails to connect an encrypted file.
    TStartupOutcome CreateMainWindow();
    // The main window's show: Settings.ini loaded into the live settings (or
    // written as "0", "0", "0"); EAppError for a file error, to be shown.
    void ShowMainWindow();

  private:
    TAppPaths paths_;
    SecretBuffer password_;
    std::string commandLineFile_;
    TLiveSettings live_;
    std::unique_ptr<TDataMDL> module_;
};

}  // namespace qvx::app
