/*
 * Tells whether a table's sequence values and index roots still match the stored state.
 * RememberMovingParts copies the roots but keeps only the length of the sequence values, whose
 * bytes stay at the start of the file's data buffer; HoldsMovingParts streams the current values
 * and compares them with that buffer. The buffer must therefore not change between the two calls
 * unless ForgetMovingParts is called.
 */
#include "engine/disk/table_files_most_updated.h"

#include <cstring>
#include <utility>

#include "engine/foundation/memory_stream.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/page_header.h"
#include "engine/storage/table_data.h"

namespace qvx {

TQVXTableMostUpdatedFile::TQVXTableMostUpdatedFile(TQVXPageManager& pageManager,
                                                   TQVXIsChangedSince isChangedSince)
    : TQVXInternalDBFile(pageManager, std::move(isChangedSince), ptTableStateFile) {}

int32_t TQVXTableMostUpdatedFile::CreateFile(int32_t sessionID, int32_t tableID) {
    // The new file holds no table state yet, so an earlier snapshot must not vouch for it.
    Remembered = false;
    TQVXInternalDBFile::CreateFile(sessionID, tableID);
    return GetFirstPage();
}

std::vector<int64_t> TQVXTableMostUpdatedFile::IndexRootsOf(const TQVXTableData& table) {
    std::vector<int64_t> roots;
    if (!table.IndexManager) return roots;
    const TQVXIndexDefs& defs = table.IndexManager->IndexDefs;
    roots.reserve(static_cast<size_t>(defs.GetCount()) * 2);
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        // The ID goes in beside the root, so replacing or reordering indexes also changes the
        // list.
        roots.push_back(defs.GetIndexDef(i)->ObjectID);
        roots.push_back(defs.GetIndexDef(i)->RootPageNo);
    }
    return roots;
}

void TQVXTableMostUpdatedFile::RememberMovingParts(const TQVXTableData& table,
                                                   int64_t sequenceBytes) {
    Roots = IndexRootsOf(table);
    SequenceBytes = sequenceBytes;
    // A length outside the buffer is not remembered, which keeps the later memcmp within the data.
    Remembered = sequenceBytes >= 0 && sequenceBytes <= GetSize();
}

bool TQVXTableMostUpdatedFile::HoldsMovingParts(TQVXTableData& table) const {
    if (!Remembered || IndexRootsOf(table) != Roots) return false;
    TQVXMemoryStream sequences;
    try {
        table.SaveSequences(sequences);
    } catch (...) {
        return false;
    }
    // Lengths are compared first because memcmp reads SequenceBytes bytes from both sides; with
    // zero bytes it is skipped, as either pointer may then be null.
    return sequences.GetSize() == SequenceBytes &&
           (SequenceBytes == 0 ||
            std::memcmp(sequences.Memory(), GetData(), static_cast<size_t>(SequenceBytes)) == 0);
}

}  // namespace qvx
