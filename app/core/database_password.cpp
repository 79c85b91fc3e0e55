/*
 * Yields the database password as a secret buffer, either the built-in default or the content of a
 * file. The file is opened once, and its type, permissions and bytes are all taken from that one
 * descriptor. Every refusal is thrown, so a caller that gets a buffer back holds at least one
 * byte.
 */
#include "app/core/database_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/app_error.h"

namespace qvx::app {

namespace {

constexpr size_t kMaxPasswordBytes = 4096;

}  // namespace

SecretBuffer ReadPasswordFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) RaiseFileError("Cannot open the password file", path, errno);
    // Closes the descriptor on each way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The checks look at the file that was opened, not at whatever the name
    // may point to by now.
    struct stat status {};
    if (::fstat(fd, &status) != 0) RaiseFileError("Cannot read the password file", path, errno);
    if (!S_ISREG(status.st_mode))
        throw EAppError("The password file \"" + path + "\" is no regular file");
    if (status.st_mode & (S_IRGRP | S_IROTH))
        throw EAppError("The password file \"" + path +
                        "\" may be read by other users; allow only its owner to read it "
                        "(chmod 600) and start again");

    // The extra byte reveals an oversized file: 4096 bytes pass, a 4097th trips the check in the
    // loop. That check also keeps read from being asked for zero bytes, whose result of 0 would
    // look like the end of the file.
    SecretBuffer password(kMaxPasswordBytes + 1);
    size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, password.data() + size, password.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseFileError("Cannot read the password file", path, errno);
        if (n == 0) break;
        size += static_cast<size_t>(n);
        if (size > kMaxPasswordBytes)
            throw EAppError("The password file \"" + path + "\" is larger than 4 KiB");
    }
    // LF goes before CR, so "abc\r\n" shrinks from 5 to 4 to 3 bytes, while "abc\n\n" keeps its
    // first LF.
    if (size > 0 && password[size - 1] == '\n') --size;
    if (size > 0 && password[size - 1] == '\r') --size;
    if (size == 0) throw EAppError("The password file \"" + path + "\" holds no password");
    if (std::memchr(password.data(), '\0', size) != nullptr)
        throw EAppError("The password file \"" + path + "\" holds a NUL byte");
    // Shrinking wipes the bytes given up.
    password.resize(size);
    return password;
}

SecretBuffer DatabasePassword(const std::string& passwordFile) {
    if (passwordFile.empty()) return SecretBuffer(kDefaultDatabasePassword);
    return ReadPasswordFile(passwordFile);
}

}  // namespace qvx::app
