/*
 * Takes available memory from /proc/meminfo, falling back to sysinfo when no value can be read
 * there, and trims the malloc heap on request.
 */
#include "platform/os/memory_status.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace qvx {

int64_t AvailablePhysicalMemory() {
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        long long kb = -1;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
        }
        std::fclose(f);
        if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
    }
    struct sysinfo info;
    // freeram counts units of mem_unit bytes, hence the multiplication.
    if (sysinfo(&info) == 0) return static_cast<int64_t>(info.freeram) * info.mem_unit;
    return 0;
}

void ReturnFreedMemoryToSystem() {
    malloc_trim(0);
}

}  // namespace qvx
