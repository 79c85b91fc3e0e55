/*
 * Maps a heat to its byte in the lock file and reads the list a running write keeps there. No lock
 * is taken here: ListedByWriteElsewhere only tests for one before it gives the contents any
 * meaning.
 */
#include "app/core/heat_claims_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string_view>

#include "platform/os/byte_range_lock.h"
#include "platform/os/companion_file.h"
#include "platform/os/file_io.h"
#include "platform/os/little_endian.h"

namespace qvx::app {

namespace {

constexpr std::string_view kHeatClaimsSuffix = "-heats";

// FNV-1a, 64 bits: the same byte for the same key in every copy and build.
void Mix(uint64_t& hash, std::string_view text) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    // A separator no field holds, so that ("1", "23") and ("12", "3") differ.
    hash ^= 0x1F;
    hash *= 0x100000001B3ULL;
}

}  // namespace

std::string HeatClaimsFileName(const std::string& databaseFile) {
    return databaseFile + std::string(kHeatClaimsSuffix);
}

int OpenHeatClaimsFile(const std::string& databaseFile) {
    return OpenCompanionFile(HeatClaimsFileName(databaseFile), O_RDWR, databaseFile, 0600);
}

int64_t HeatClaimByte(const THeatKey& heat) {
    // The order of the fields and their decimal text decide the byte. A copy that mixed them
    // differently would lock another byte for the same heat, and neither copy would see the
    // other's claim.
    uint64_t hash = 0xCBF29CE484222325ULL;
    Mix(hash, std::to_string(heat.Games));
    Mix(hash, std::to_string(heat.Championship));
    Mix(hash, std::to_string(heat.Category));
    Mix(hash, heat.Event);
    Mix(hash, std::to_string(heat.Round));
    Mix(hash, std::to_string(heat.HeatGroupNo));
    // Dropping two bits leaves at most 2^62 - 1, one below kWriteListByte, so no heat can collide
    // with the write-list lock.
    return static_cast<int64_t>(hash >> 2);
}

TWriteProgressMark WriteProgressMark(int fd) {
    struct stat file {};
    // Two failed calls give equal marks, which read as no progress.
    if (::fstat(fd, &file) != 0) return {};
    return {static_cast<int64_t>(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec,
            static_cast<int64_t>(file.st_size)};
}

bool MarkWriteProgress(int fd) { return ::futimens(fd, nullptr) == 0; }

bool ListedByWriteElsewhere(int fd, int64_t claimByte) {
    if (!OfdLockConflicts(fd, kWriteListByte, 1, TOsLockKind::Exclusive)) return false;
    // Whole entries only: one being appended meanwhile is read in full or
    // not at all.
    std::array<uint8_t, 8192 * kWriteListEntry> chunk;
    for (int64_t at = 0;;) {
        const int64_t read = FileReadAt(fd, chunk.data(), static_cast<int64_t>(chunk.size()), at);
        if (read < 0) return true;
        // A read of 20 bytes gives two entries; the 4 bytes left over are ignored. A full chunk is
        // a multiple of 8, so at stays on an entry's start.
        const int64_t whole = read - read % kWriteListEntry;
        for (int64_t i = 0; i < whole; i += kWriteListEntry)
            if (le::GetI64(chunk.data() + i) == claimByte) return true;
        if (read < static_cast<int64_t>(chunk.size())) return false;
        at += whole;
    }
}

}  // namespace qvx::app
