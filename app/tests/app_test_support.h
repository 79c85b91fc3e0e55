// What the program's window tests share: an application core read from a
// command line over a fresh data folder, with a password file of the test's
// own (readable by its owner only, as the program demands).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/core/application_core.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {

inline std::unique_ptr<TApplicationCore> CoreIn(const qvx::testing::TTempDir& dir, const std::string& password) {
    const std::string passwordFile = dir.File("password-" + password);
    std::ofstream(passwordFile) << password << "\n";
    ::chmod(passwordFile.c_str(), 0600);
    return TApplicationCore::FromCommandLine({"--data-dir", dir.File("data"), "--password-file", passwordFile});
}

}  // namespace qvx::app::testing
