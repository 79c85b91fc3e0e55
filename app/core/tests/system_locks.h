// The system's byte-range locks on a file, of every open file of every
// process, as /proc/locks lists them (matched by the file's device and
// inode).
//
// The kernel lists /proc/locks a page at a time and lets the list go in
// between: while other processes (other tests running beside this one) take
// and let go locks, one reading may list a lock twice, under another ordinal,
// or miss one. So a lock is counted once whatever its ordinal, waiting
// requests ("->") are no locks held, and the file is read until two readings
// in a row agree.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace qvx::app::testing {

inline size_t SystemLocksOnce(const std::string& fileID) {
    std::ifstream locks("/proc/locks");
    std::set<std::string> held;
    for (std::string line; std::getline(locks, line);) {
        if (line.find(fileID) == std::string::npos || line.find("->") != std::string::npos) continue;
        // "<ordinal>: <kind> <mode> <type> <pid> <maj:min:inode> <start> <end>"
        const size_t afterOrdinal = line.find(':');
        held.insert(afterOrdinal == std::string::npos ? line : line.substr(afterOrdinal + 1));
    }
    return held.size();
}

inline size_t SystemLocksOn(const std::string& path) {
    struct stat file {};
    EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    size_t count = SystemLocksOnce(id);
    for (int readings = 1; readings < 20; ++readings) {
        const size_t again = SystemLocksOnce(id);
        if (again == count) break;
        count = again;
    }
    return count;
}

}  // namespace qvx::app::testing
