// A table's most-updated file: one byte stream of the table's state that
// changes with its data, in a paged internal file of page type 15 whose owner
// tag is the table's TableID, read with the table's freshness answer. The
// disk table reads and fills its data buffer directly.
//
// The stream opens with the table's sequence values, followed by its index
// definitions. Record writes move only the sequence values and the index
// roots; the file remembers those parts as the data it last read or wrote
// holds them, so that a commit can tell that the state in memory is the
// stored one and need not be written again.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/internal_file.h"

namespace qvx {

class TQVXTableData;

class TQVXTableMostUpdatedFile : public TQVXInternalDBFile {
  public:
    TQVXTableMostUpdatedFile(TQVXPageManager& pageManager, TQVXIsChangedSince isChangedSince);

    // A new, empty file for the session; returns its first page.
    int32_t CreateFile(int32_t sessionID, int32_t tableID);

    // Called once the data holds the table's state as read or written: the
    // first sequenceBytes bytes are the sequence values; the index IDs and
    // roots are taken from the table.
    void RememberMovingParts(const TQVXTableData& table, int64_t sequenceBytes);
    // Called before anything may make the data differ from the file or from
    // the table's state in memory (a read, a write, a rollback).
    void ForgetMovingParts() { Remembered = false; }
    // Whether the table's sequence values and index roots are those the data
    // holds (false when nothing is remembered, or the values cannot be
    // streamed). The rest of the state changes only by structural steps, and
    // each of those writes the state at once.
    bool HoldsMovingParts(TQVXTableData& table) const;

  private:
    static std::vector<int64_t> IndexRootsOf(const TQVXTableData& table);

    bool Remembered = false;
    int64_t SequenceBytes = 0;
    std::vector<int64_t> Roots;  // per index: ObjectID, RootPageNo
};

}  // namespace qvx
