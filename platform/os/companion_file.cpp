#include "platform/os/companion_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvx {

namespace {

constexpr mode_t kReadWriteBits = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Gives the file just made the main file's group and read and write bits.
// The group first: a change of group may clear bits a mode set before it. A
// group this user may not give is left as the folder gave it.
void TakeAccessOf(int fd, const struct stat& main) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && made.st_gid != main.st_gid) (void)::fchown(fd, -1, main.st_gid);
    (void)::fchmod(fd, main.st_mode & kReadWriteBits);
}

}  // namespace

int OpenCompanionFile(const std::string& path, int access, const std::string& mainFile,
                      mode_t fallbackMode, bool* made) {
    if (made) *made = false;
    struct stat main {};
    const bool mainKnown = ::stat(mainFile.c_str(), &main) == 0;
    // Another process may make or remove the file between the two opens:
    // each try either makes it or finds it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC,
                        mainKnown ? S_IRUSR | S_IWUSR : fallbackMode);
        if (fd >= 0) {
            if (mainKnown) TakeAccessOf(fd, main);
            if (made) *made = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = ::open(path.c_str(), access | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    return -1;
}

}  // namespace qvx
