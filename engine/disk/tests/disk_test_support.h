// Shared pieces of the disk tests: a scratch folder removed with its
// contents, whole-file reads, and a page manager created on a new file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/foundation/constants.h"

namespace qvx::testing {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = TempDirectory();
        if (pattern.back() != '/') pattern += '/';
        pattern += "qvxdiskXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        Path = ::mkdtemp(name.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ec);
        for (const auto& entry : std::filesystem::directory_iterator(Path, ec)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ec);
        }
        std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return Path + "/" + name; }

    std::string Path;
};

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

// A new database file, closed again.
inline void CreateDatabase(const std::string& path, uint16_t pageSize = 4096,
                           uint16_t extentPageCount = 8) {
    TQVXDiskPageManager pm(TestLockParams());
    pm.CreateDatabaseFile(path, u"", pageSize, extentPageCount);
    pm.Close();
}

inline std::unique_ptr<TQVXDiskPageManager> OpenDatabase(const std::string& path,
                                                         bool exclusive = false) {
    auto pm = std::make_unique<TQVXDiskPageManager>(TestLockParams());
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
