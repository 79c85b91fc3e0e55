// Whether two record buffers of one table hold the same stored record: the
// test an edit or delete makes between the record a dataset shows and the
// record read again from the table as the edit begins.
//
// Fields are compared as the table stores them, never by what a buffer holds
// besides: a null field by its null flag alone; a text field (fixed or
// variable, 8-bit or wide) by its characters up to its terminator (the bytes
// after it are whatever the buffer held before); a BLOB field by its stored
// identity, the slot's 6 bytes and marker (the data item's reference in a
// disk table, the stored block's handle in a memory table), which two reads
// of the same stored value give alike and which a replaced value changes
// (its new item or block is made while the old one still stands); any
// other field by its bytes. A value replaced again may take the identity
// the first one had: the dataset compares the BLOB values it read by their
// bytes as well (engine/access/shown_blob_values.h).
#pragma once

#include <cstdint>

#include "engine/foundation/schema_field_defs.h"

namespace qvx {

// REQUIRES: both buffers are laid out by fieldDefs (the table's fields).
bool SameStoredValues(const TQVXFieldDefs& fieldDefs, const uint8_t* a, const uint8_t* b);

}  // namespace qvx
