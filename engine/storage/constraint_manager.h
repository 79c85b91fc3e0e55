// The constraints of one table: NOT NULL, CHECK (a minimum/maximum pair),
// UNIQUE, PRIMARY KEY, FOREIGN KEY and the foreign-key action entries that a
// referenced table keeps for the foreign keys pointing at it. The manager binds
// them to the table's fields and indexes by object ID, names the unnamed ones
// and checks a record against all of them, in their stored order, before it is
// written. The table data owns one; it reaches the table through the small
// owner interface below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/stream.h"

namespace qvx {

class TQVXCursor;

// What the constraint manager needs of the table that owns it. The table data
// implements it (or hands an adapter over).
class IQVXConstraintOwner {
  public:
    virtual ~IQVXConstraintOwner() = default;

    // The table's name, its field definitions and its index definitions.
    virtual const std::string& ConstraintTableName() const = 0;
    virtual const TQVXFieldDefs& ConstraintFieldDefs() const = 0;
    virtual const TQVXIndexDefs& ConstraintIndexDefs() const = 0;
    // A new object ID from the table's database.
    virtual int32_t NewConstraintObjectID() = 0;
    // Whether the record's key in the index would duplicate another record's:
    // false when the table has no records; for an insert the index's unique
    // test of newBuffer, for an update its unique test of oldBuffer against
    // newBuffer (a key left unchanged is no duplicate).
    virtual bool IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                                const uint8_t* oldBuffer, bool isInsert,
                                const TQVXRecordID& recordID) = 0;
    // Whether the cursor's current record breaks the foreign key (the
    // referenced key does not exist); searches the referenced table through
    // a local cursor.
    virtual bool ForeignKeyViolated(TQVXCursor& cursor,
                                    const TQVXConstraintDefForeignKey& foreignKey) = 0;
};

class TQVXBaseConstraintManager {
  public:
    // Empty definitions, NoConstraints true. The owner is not owned.
    explicit TQVXBaseConstraintManager(IQVXConstraintOwner& owner);
    TQVXBaseConstraintManager(const TQVXBaseConstraintManager&) = delete;
    TQVXBaseConstraintManager& operator=(const TQVXBaseConstraintManager&) = delete;
    virtual ~TQVXBaseConstraintManager() = default;

    // Loads the definitions; clears NoConstraints when one was loaded.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // The body of the table's CreateConstraintManager for this new manager:
    // refuses a kind above 5 with 30040 "Not implemented yet" before anything
    // changes; gives every definition of defs a new object ID and writes the
    // table's name into every NOT NULL, CHECK, UNIQUE and PRIMARY KEY
    // definition; copies them in; ResolveAllConstraints; NameConstraints. A
    // failed resolve leaves the definitions resolved so far.
    void InitFromDefinitions(TQVXConstraintDefs& defs);

    // Binds one definition to object IDs: the enforcing index and the column
    // fields of PRIMARY KEY (30325 / 30331) and UNIQUE (30326 / 30332), the
    // column fields of a FOREIGN KEY (11419), the field of NOT NULL and CHECK
    // (30027); an action binds nothing; a kind above 5 is 30037.
    void ResolveConstraint(TQVXConstraintDef& def);
    // ResolveConstraint on every definition; NoConstraints := no definitions;
    // returns NoConstraints.
    bool ResolveAllConstraints();
    // Names every unnamed definition: foreign keys and actions from
    // MakeUniqueName("FOREIGN_KEY_"), NOT NULL "$C_NotNull$" + table + "$" +
    // column, CHECK "$C_Check$" + table + "$" + column (an unnamed PRIMARY KEY
    // or UNIQUE is 30038); a name already taken gets the decimal of a random
    // number 0..65534 appended to the base until it is free. Every name tried
    // is cut to 255 characters (a long base is cut further to leave room for
    // the number), so the name found free is the name stored.
    void NameConstraints();

    // The PRIMARY KEY or UNIQUE constraint a primary or unique index implies,
    // through the registered schema converter; when one was added:
    // NoConstraints cleared, a new object ID, resolved. Returns it or nullptr.
    TQVXConstraintDef* AddIndexConstraint(const TQVXIndexDef& indexDef);
    // Removes the first UNIQUE or PRIMARY KEY constraint bound to the index;
    // NoConstraints := no definitions left; returns NoConstraints.
    bool RemoveIndexConstraint(int32_t indexID);
    // Adds the partner entry of a foreign key to this (the referenced) table:
    // named after the key + "_Action" (MakeUniqueName(key + "_Action_") while
    // taken), a new object ID, the referencing table's name and ID, the key's
    // name and object ID as partner, its columns, actions and match copied.
    TQVXConstraintDefForeignKeyAction& CreateActionConstraint(
        const TQVXConstraintDefForeignKey& foreignKey, std::string_view referencingTableName,
        int32_t referencingTableID);

    // Checks newBuffer against every definition in stored order and raises
    // the first violation (see constraint_manager.cpp for codes and texts).
    // Foreign keys are skipped with skipForeignKeys.
    void CheckRecord(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                     const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID& recordID,
                     bool skipForeignKeys);
    // What CheckRecordLeavingKeys calls once before its first test that reads
    // the table's stored data (a key test not left to the index, a foreign
    // key); not at all when no such test is reached.
    struct TBeforeStoredRead {
        void (*Call)(void* context);
        void* Context;
    };
    // CheckRecord for an insert whose table refuses a duplicate key in its
    // own unique and primary indexes before anything is written: the
    // duplicate tests of the PRIMARY KEY and UNIQUE constraints bound to such
    // an index are left to that refusal (a null primary-key column is still
    // 30330 here). A failure raised here may not be the first violation in
    // stored order (a duplicate before it was not looked for): CheckRecord
    // names that one.
    void CheckRecordLeavingKeys(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                                const TQVXRecordID& recordID, bool skipForeignKeys,
                                TBeforeStoredRead beforeStoredRead) {
        CheckEach(cursor, sessionID, newBuffer, nullptr, true, recordID, skipForeignKeys,
                  &beforeStoredRead);
    }
    // The table's CheckConstraints: CheckRecord unless NoConstraints.
    void CheckConstraints(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                          const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID& recordID,
                          bool skipForeignKeys) {
        if (!NoConstraints)
            CheckRecord(cursor, sessionID, newBuffer, oldBuffer, isInsert, recordID,
                        skipForeignKeys);
    }

    IQVXConstraintOwner& Owner() const { return owner_; }

    TQVXConstraintDefs ConstraintDefs;
    bool NoConstraints = true;

  private:
    void CheckEach(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                   const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID& recordID,
                   bool skipForeignKeys, const TBeforeStoredRead* leaveKeys);
    // Whether the index refuses a duplicate key itself (unique or primary).
    bool IndexRefusesDuplicates(int32_t indexID) const;
    // The position of the field among the table's field definitions; the
    // code when there is none.
    int32_t FieldNoByID(int32_t fieldID, int32_t code) const;
    void CheckNotNullField(const TQVXConstraintDef& def, int32_t fieldID, const uint8_t* newBuffer,
                           int32_t findCode, int32_t nullCode) const;
    void CheckRange(const TQVXConstraintDefCheck& def, const uint8_t* newBuffer) const;

    IQVXConstraintOwner& owner_;
};

}  // namespace qvx
