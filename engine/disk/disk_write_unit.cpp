#include "engine/disk/disk_write_unit.h"

#include <algorithm>

#include "engine/disk/database_file.h"

namespace qvx {

TQVXDiskWriteUnit::~TQVXDiskWriteUnit() = default;

void TQVXDiskWriteUnit::Attach(const std::string& databasePath, int32_t pageSize) {
    JournalPath = databasePath + "-journal";
    PageSize = pageSize;
}

void TQVXDiskWriteUnit::Detach() {
    JournalPath.clear();
    Depth = 0;
    Saved.clear();
}

void TQVXDiskWriteUnit::Begin() {
    if (Depth++ > 0 || !Attached()) return;
    StartSize = File.GetSize();
    Saved.clear();
}

void TQVXDiskWriteUnit::Protect(int64_t position, int64_t count) {
    if (Depth == 0 || !Attached()) return;
    count = std::min(count, StartSize - position);
    if (count <= 0) return;
    for (const auto& [p, c] : Saved) {
        if (p <= position && position + count <= p + c) return;
    }
    Saved.emplace_back(position, count);
}

void TQVXDiskWriteUnit::BeforeWrites(bool flush) {}

void TQVXDiskWriteUnit::Commit(bool flush) {
    if (Depth == 0 || --Depth > 0) return;
    Saved.clear();
}

void TQVXDiskWriteUnit::Rollback() noexcept {
    if (Depth == 0 || --Depth > 0) return;
    Saved.clear();
}

bool TQVXDiskWriteUnit::RecoverIfHot() {
    return false;
}

}  // namespace qvx
