/*
 * Fills memory from the kernel's getrandom, returning only once every byte is written and throwing
 * std::system_error on failure.
 */
#include "platform/os/system_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace qvx {

void FillSystemRandom(void* buffer, size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // getrandom may deliver fewer bytes than asked, so the next pass requests the rest.
        p += n;
        size -= static_cast<size_t>(n);
    }
}

uint32_t SystemRandom32() {
    uint32_t v;
    FillSystemRandom(&v, sizeof v);
    return v;
}

}  // namespace qvx
