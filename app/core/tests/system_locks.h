// The system's byte-range locks on a file, of every open file of every
// process, as /proc/locks lists them (matched by the file's inode).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace qvx::app::testing {

inline size_t SystemLocksOn(const std::string& path) {
    struct stat file {};
    EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
    const std::string inode = ":" + std::to_string(file.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    size_t count = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find(inode) != std::string::npos) ++count;
    return count;
}

}  // namespace qvx::app::testing
