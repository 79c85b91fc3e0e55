#include "engine/disk/table_files_most_updated.h"

#include <utility>

#include "engine/storage/page_header.h"

namespace qvx {

TQVXTableMostUpdatedFile::TQVXTableMostUpdatedFile(TQVXPageManager& pageManager,
                                                   TQVXIsChangedSince isChangedSince)
    : TQVXInternalDBFile(pageManager, std::move(isChangedSince), ptTableStateFile) {}

int32_t TQVXTableMostUpdatedFile::CreateFile(int32_t sessionID, int32_t tableID) {
    TQVXInternalDBFile::CreateFile(sessionID, tableID);
    return GetFirstPage();
}

}  // namespace qvx
