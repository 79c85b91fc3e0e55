// Where the application's files lie. Files the program only reads (report
// layouts, placeholder pictures, the help documents under "Help") lie in the
// program's folder, beside the executable. Files it writes (the database
// "Velkaro.kvb" and "Settings.ini") lie in a data folder: the one given with
// --data-dir, else $XDG_DATA_HOME/velkaro, else $HOME/.local/share/velkaro.
// The data folder is made (with its parents) at the first start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

inline constexpr std::string_view kDatabaseFileName = "Velkaro.kvb";
inline constexpr std::string_view kSettingsFileName = "Settings.ini";
inline constexpr std::string_view kHelpFolderName = "Help";
inline constexpr std::string_view kUserGuideFileName = "MRV Manual.pdf";
inline constexpr std::string_view kImportHelpFileName = "MRV Import.pdf";

// The program's own options; whatever the window toolkit takes from the
// command line has been taken out before.
struct TCommandLine {
    std::string DataDir;       // --data-dir DIR (or --data-dir=DIR); empty: the default
    std::string PasswordFile;  // --password-file FILE (or =FILE); empty: the built-in default
    // The one argument that is no option (does not begin with "-"): a
    // format file for the import's format editor; empty when none is given.
    std::string FileName;
};

// EAppError for an unknown option, a missing value, an option given twice
// or a second argument that is no option.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The default data folder from the environment's XDG_DATA_HOME and HOME (an
// XDG_DATA_HOME that is empty or not absolute is ignored, as the XDG rules
// say); EAppError when neither gives an absolute folder.
std::string DefaultDataDir(const char* xdgDataHome, const char* home);
// The same from the process environment.
std::string DefaultDataDir();

// The folder of the running program (from /proc/self/exe).
std::string ProgramDir();

class TAppPaths {
  public:
    // Both folders as given (made absolute, without a trailing slash).
    TAppPaths(std::string programDir, std::string dataDir);
    // The running program's folder and the command line's (or default) data folder.
    static TAppPaths ForProgram(const TCommandLine& commandLine);

    const std::string& ProgramDir() const { return programDir_; }
    const std::string& DataDir() const { return dataDir_; }

    std::string DatabaseFile() const { return InData(kDatabaseFileName); }
    std::string SettingsFile() const { return InData(kSettingsFileName); }
    // A read-only file beside the program (a report layout, a placeholder picture).
    std::string ProgramFile(std::string_view name) const;
    // A help document: <program folder>/Help/<name>.
    std::string HelpDocument(std::string_view name) const;

    // Makes the data folder and any missing parent (new folders mode 0700);
    // EAppError when it cannot be made or is no folder.
    void MakeDataDir() const;

  private:
    std::string InData(std::string_view name) const;

    std::string programDir_;
    std::string dataDir_;
};

}  // namespace qvx::app
