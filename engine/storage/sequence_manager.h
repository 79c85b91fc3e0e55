// The AutoInc sequences of one table: one sequence per AutoInc field, created
// with the table from the field's AutoInc settings, saved with the table's
// metadata and advanced whenever a new record is initialised. A value drawn
// is also remembered in the drawing session under the sequence's name, so the
// session can later ask for the last value it drew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_sequence_defs.h"
#include "engine/foundation/stream.h"

namespace qvx {

class TQVXDatabaseData;
class TQVXBaseSession;

// "$" + "S_Autoinc" + "$": the start of every AutoInc sequence name.
constexpr std::string_view kAutoIncSequencePrefix = "$S_Autoinc$";

class TQVXBaseSequenceManager {
  public:
    // Empty definitions. The database (not owned) hands out the object IDs of
    // new sequences; it may be nullptr for a manager that only loads, saves
    // and draws.
    explicit TQVXBaseSequenceManager(TQVXDatabaseData* databaseData);
    TQVXBaseSequenceManager(const TQVXBaseSequenceManager&) = delete;
    TQVXBaseSequenceManager& operator=(const TQVXBaseSequenceManager&) = delete;
    virtual ~TQVXBaseSequenceManager() = default;

    // The definition with that object ID; 30013 "Sequence #%d not found".
    TQVXSequenceDef& GetSequenceDef(int32_t sequenceID) const;

    // Advances the sequence (LastValue + Increment; past MaxValue a cycled
    // sequence restarts at MinValue, another raises 30009), stores the value
    // in the session under the sequence's name and returns it. 30010 when
    // there is no such sequence. A failure leaves the sequence and the session
    // as they were. A stored state that would hand out a value above MaxValue
    // (a cycled sequence whose MinValue lies above its MaxValue) raises 30009
    // instead of giving that value.
    int64_t GetNextVal(TQVXBaseSession& session, int32_t sequenceID);

    // The value the session drew last from the sequence (its exact,
    // case-sensitive name). 30011 when there is no such sequence, 30012 when
    // the session has drawn none.
    int64_t GetSequenceLastValue(const TQVXBaseSession& session, int32_t sequenceID) const;

    // "$S_Autoinc$" + table + "$" + field; while a definition of that name
    // exists (case-insensitive), that base followed by the decimal of a random
    // number 0..65534. isAutoInc is kept for callers and not read.
    void MakeSequenceName(bool isAutoInc, std::string_view fieldName, std::string_view tableName,
                          std::string& name) const;

    // For every AutoInc field (advanced types 12-19), in field order: appends
    // a sequence named by MakeSequenceName (cut to 255 characters) with a new
    // object ID from the database and the field's AutoInc settings (base type,
    // minimum, maximum, initial value as LastValue, increment, cycled), and
    // stores the new ID in the field's SequenceID.
    void CreateAutoIncSequences(TQVXFieldDefs& fieldDefs, std::string_view tableName);

    // 32-bit count (a short read raises 10218), then that many sequences in
    // their own stream form. The sequences loaded replace the current ones
    // only when the whole form was read; a negative count raises 10218.
    void LoadSequences(TStream& stream);

    // The sequence of every AutoInc field in field order, each sequence once,
    // behind their 32-bit count (write code 10205). Every sequence is looked
    // up (30013) before the first byte is written.
    void SaveSequences(TStream& stream, const TQVXFieldDefs& fieldDefs) const;

    TQVXDatabaseData* DatabaseData() const { return databaseData_; }

    TQVXSequenceDefs SequenceDefs;

  private:
    TQVXDatabaseData* databaseData_;
};

}  // namespace qvx
