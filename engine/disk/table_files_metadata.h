// A table's metadata file: one byte stream holding the table's saved
// definitions, in a paged internal file of page type 14 whose owner tag is the
// table's TableID. It is never empty once written.
#pragma once

#include <cstdint>

#include "engine/disk/internal_file.h"

namespace qvx {

class TStream;

class TQVXTableMetadataFile {
  public:
    // The freshness test answers for the file's cached pages; an empty one
    // has every page checked against the store's counter.
    explicit TQVXTableMetadataFile(TQVXPageManager& pageManager,
                                   TQVXIsChangedSince isChangedSince = {});

    // A new, empty file for the session; returns its first page.
    int32_t CreateFile(int32_t sessionID, int32_t tableID);
    void DeleteFile(int32_t sessionID, int32_t firstPage);
    // The stream receives the file's bytes (its size set to them) and is left
    // at position 0; an empty file raises 10667.
    void LoadToStream(int32_t sessionID, int32_t firstPage, TStream& stream);
    // The file receives the whole stream; an empty stream raises 10668.
    void SaveFromStream(int32_t sessionID, int32_t firstPage, TStream& stream);

  private:
    TQVXInternalDBFile File;
};

}  // namespace qvx
