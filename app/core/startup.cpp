#include "app/core/startup.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "app/core/app_error.h"
#include "app/core/data_module.h"
#include "engine/disk/disk_journal.h"

namespace qvx::app {

namespace {

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A new, empty file with a name of its own beside the database file.
std::string MakeTemporaryName(const std::string& databaseFile) {
    std::string pattern = databaseFile + ".new-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseFileError("Cannot make the database", databaseFile, errno);
    ::close(fd);
    return name.data();
}

void RemoveWithJournal(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink(TQVXDiskJournal::JournalPathFor(path).c_str());
}

// Gives the file at `from` the name `to` unless a file has that name: false
// then, and `from` is left as it was.
bool MoveUnlessTaken(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS)
        RaiseFileError("Cannot make the database", to, errno);
    // A file system without the no-replace rename: a hard link refuses a
    // taken name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        RaiseFileError("Cannot make the database", to, errno);
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

bool CreateDatabaseIfMissing(TDataMDL& module, const std::string& databaseFile,
                             const SecretBuffer& password) {
    if (FileExists(databaseFile)) return false;
    const std::string temporary = MakeTemporaryName(databaseFile);
    try {
        module.CreateDatabaseFile(temporary, password);
        // The journal of a closed file holds nothing to roll back.
        ::unlink(TQVXDiskJournal::JournalPathFor(temporary).c_str());
        const bool moved = MoveUnlessTaken(temporary, databaseFile);
        if (!moved) RemoveWithJournal(temporary);
        return moved;
    } catch (...) {
        RemoveWithJournal(temporary);
        throw;
    }
}

TStartupOutcome RunStartup(TDataMDL& module, const TAppPaths& paths, const SecretBuffer& password) {
    TStartupOutcome outcome;
    try {
        paths.MakeDataDir();
        outcome.CreatedDatabase = CreateDatabaseIfMissing(module, paths.DatabaseFile(), password);
        module.Connect(paths.DatabaseFile(), password);
        module.OpenTables();
        module.DefineAthletesSorted();
        module.FillAthletesSorted();
    } catch (const std::exception& error) {
        outcome.Error = error.what();
    }
    return outcome;
}

}  // namespace qvx::app
