/*
 * Reads the program's own options and works out the program folder and the data folder. A data
 * folder from the command line goes before the environment, so the options are parsed first.
 * TAppPaths normalises both folders once, when it is made, and its file methods then just join
 * names to them. MakeDataDir is the step that creates anything on disk.
 */
#include "app/core/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/core/app_error.h"

namespace qvx::app {

namespace {

std::string Joined(const std::string& folder, std::string_view name) {
    return folder + "/" + std::string(name);
}

// Works on the text alone, taking a relative folder from the current directory and leaving
// symbolic links unresolved: "/srv/./data/../kv/" becomes "/srv/kv". The root keeps its single
// slash.
std::string Normalised(std::string folder) {
    if (folder.empty()) return folder;
    std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The value of an option given as "--name VALUE" or "--name=VALUE" at
// arguments[i]; i moves past what was taken. False when arguments[i] is
// another option.
bool TakeOption(const std::vector<std::string>& arguments, size_t& i, std::string_view name,
                std::string& value) {
    const std::string& argument = arguments[i];
    if (argument == name) {
        if (i + 1 >= arguments.size())
            throw EAppError("The option " + std::string(name) + " needs a value");
        // A value that is already filled marks the option as seen. This works because an empty
        // value is refused below.
        if (!value.empty()) throw EAppError("The option " + std::string(name) + " is given twice");
        // Leaves i on the value, and the caller's loop then steps past it.
        value = arguments[++i];
    } else if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
               argument[name.size()] == '=') {
        if (!value.empty()) throw EAppError("The option " + std::string(name) + " is given twice");
        // In "--data-dir=/srv/kv" the name takes 10 characters, so '=' is at index 10 and the
        // value starts at 11.
        value = argument.substr(name.size() + 1);
    } else {
        return false;
    }
    if (value.empty()) throw EAppError("The option " + std::string(name) + " needs a value");
    return true;
}

}  // namespace

// Each argument is offered to both options, then tried as the file name. What is left over is an
// error, and so is an empty argument.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (TakeOption(arguments, i, "--data-dir", line.DataDir)) continue;
        if (TakeOption(arguments, i, "--password-file", line.PasswordFile)) continue;
        if (!arguments[i].empty() && arguments[i][0] != '-') {
            if (!line.FileName.empty())
                throw EAppError("Only one file may be named: \"" + line.FileName + "\" and \"" +
                                arguments[i] + "\"");
            line.FileName = arguments[i];
            continue;
        }
        throw EAppError("Unknown option \"" + arguments[i] +
                        "\"; the options are --data-dir DIR and --password-file FILE");
    }
    return line;
}

std::string DefaultDataDir(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && xdgDataHome[0] == '/') return Normalised(Joined(xdgDataHome, "velkaro"));
    if (home && home[0] == '/') return Normalised(Joined(home, ".local/share/velkaro"));
    throw EAppError(
        "No data folder: neither XDG_DATA_HOME nor HOME names a folder; give one with --data-dir");
}

std::string DefaultDataDir() {
    return DefaultDataDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::string ProgramDir() {
    std::error_code error;
    // The error code overload does not throw for a failed read, so the failure can be reported as
    // an EAppError.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw EAppError("Cannot find the program's folder: " + error.message());
    return program.parent_path().string();
}

TAppPaths::TAppPaths(std::string programDir, std::string dataDir)
    : programDir_(Normalised(std::move(programDir))), dataDir_(Normalised(std::move(dataDir))) {}

TAppPaths TAppPaths::ForProgram(const TCommandLine& commandLine) {
    // The qualified name is needed because the member ProgramDir hides the free function here.
    return TAppPaths(qvx::app::ProgramDir(),
                     commandLine.DataDir.empty() ? DefaultDataDir() : commandLine.DataDir);
}

std::string TAppPaths::ProgramFile(std::string_view name) const {
    return Joined(programDir_, name);
}

std::string TAppPaths::HelpDocument(std::string_view name) const {
    return Joined(Joined(programDir_, kHelpFolderName), name);
}

std::string TAppPaths::InData(std::string_view name) const { return Joined(dataDir_, name); }

void TAppPaths::MakeDataDir() const {
    // Each missing folder from the top down, so that every new one gets 0700.
    std::string made;
    size_t at = 0;
    // Each turn extends the path by one folder. For "/srv/kv" the first turn finds the slash at 4
    // and makes "/srv", the second finds none and makes "/srv/kv".
    while (at < dataDir_.size()) {
        const size_t next = dataDir_.find('/', at + 1);
        made = dataDir_.substr(0, next);
        at = next == std::string::npos ? dataDir_.size() : next;
        if (made.empty() || made == "/") continue;
        // EEXIST is accepted because most parents are there already. It is also what a plain file
        // of that name gives, hence the check after the loop.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            RaiseFileError("Cannot make the data folder", made, errno);
    }
    struct stat status {};
    // stat follows symbolic links, so a link to a folder is accepted. An empty data folder skips
    // the loop and fails here.
    if (::stat(dataDir_.c_str(), &status) != 0)
        RaiseFileError("Cannot make the data folder", dataDir_, errno);
    if (!S_ISDIR(status.st_mode)) RaiseFileError("Cannot make the data folder", dataDir_, ENOTDIR);
}

}  // namespace qvx::app
