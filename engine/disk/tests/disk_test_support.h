// Shared pieces of the disk tests: a scratch folder, whole-file reads and
// writes, lock probes from outside, and page managers on new files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/foundation/constants.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing {

// A fresh folder of the test, removed with what it holds.
using ScratchFolder = TTempDir;

// Whether some open file holds a lock on the byte, as another process sees it.
inline bool OsLockOn(const std::string& path, int64_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = OfdLockConflicts(fd, offset, 1, TOsLockKind::Exclusive);
    ::close(fd);
    return locked;
}

// A number from the environment, or the CI-sized default.
inline uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline TQVXLockParams TestLockParams() {
    return TQVXLockParams{50, 2};
}

// A new database file, closed again; with a password, encrypted with
// AES-256 in mode 1.
inline void CreateDatabase(const std::string& path, uint16_t pageSize = 4096,
                           uint16_t extentPageCount = 8, std::string_view password = {}) {
    TQVXDiskPageManager pm(TestLockParams());
    if (!password.empty()) {
        pm.CryptoInfo.CryptoAlgorithm = craRijndael_256;
        pm.CryptoInfo.CryptoMode = acmCBC;
        pm.CryptoInfo.SetPassword(password);
    }
    pm.CreateDatabaseFile(path, u"", pageSize, extentPageCount);
    pm.Close();
}

inline std::unique_ptr<TQVXDiskPageManager> OpenDatabase(const std::string& path,
                                                         bool exclusive = false,
                                                         std::string_view password = {}) {
    auto pm = std::make_unique<TQVXDiskPageManager>(TestLockParams());
    if (!password.empty()) pm->CryptoInfo.SetPassword(password);
    bool readOnly = false;
    pm->OpenDatabaseFile(path, u"", readOnly, exclusive, false);
    return pm;
}

// The file signature, built at run time.
inline std::vector<uint8_t> SignatureBytes() {
    const uint8_t* s = FileSignature();
    return {s, s + kFileSignatureSize};
}

}  // namespace qvx::testing
