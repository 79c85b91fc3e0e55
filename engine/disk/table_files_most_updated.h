// A table's most-updated file: one byte stream of the table's state that
// changes with its data, in a paged internal file of page type 15 whose owner
// tag is the table's TableID, read with the table's freshness answer. The
// disk table reads and fills its data buffer directly.
#pragma once

#include "engine/disk/internal_file.h"

namespace qvx {

class TQVXTableMostUpdatedFile : public TQVXInternalDBFile {
  public:
    TQVXTableMostUpdatedFile(TQVXPageManager& pageManager, TQVXIsChangedSince isChangedSince);

    // A new, empty file for the session; returns its first page.
    int32_t CreateFile(int32_t sessionID, int32_t tableID);
};

}  // namespace qvx
