/*
 * Binds a table's constraint definitions to object IDs, gives them names and tests records against
 * them. Definitions arrive from a stream, from a set of definitions, from an index or from another
 * table's foreign key. Resolving turns field and index names into IDs, and the record checks work
 * from those IDs, so a definition has to be resolved before it can be checked. NoConstraints
 * mirrors whether the list is empty and lets CheckConstraints skip the work, so code that adds or
 * removes definitions has to keep it current. A violation is reported by exception, and the first
 * one found ends the check.
 */
#include "engine/storage/constraint_manager.h"

#include <vector>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_stream.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/blob_field.h"
#include "platform/os/system_random.h"

namespace qvx {

namespace {

constexpr const char* kNotImplemented = "Not implemented yet";
constexpr const char* kCannotBeNull =
    "Constraint '%s' violated. Value in field '%s' cannot be null";
constexpr size_t kSuffixRoom = 5;             // "65534"

// Gives the target and table-name part that NOT NULL, CHECK, UNIQUE and PRIMARY KEY definitions
// share, or nullptr for any other kind. The static casts trust ConstraintType, so it must agree
// with the object's real class. Callers that dereference the result without a test do so only
// under a kind listed here.
TQVXConstraintReferences* ReferencesOf(TQVXConstraintDef& def) {
    switch (def.ConstraintType) {
        case kConstraintNotNull:
            return static_cast<TQVXConstraintDefNotNull*>(&def);
        case kConstraintCheck:
            return static_cast<TQVXConstraintDefCheck*>(&def);
        case kConstraintPrimary:
        case kConstraintUnique:
            return static_cast<TQVXConstraintDefUnique*>(&def);
        default:
            return nullptr;
    }
}

}  // namespace

TQVXBaseConstraintManager::TQVXBaseConstraintManager(IQVXConstraintOwner& owner) : owner_(owner) {}

void TQVXBaseConstraintManager::LoadFromStream(TStream& stream) {
    ConstraintDefs.LoadFromStream(stream);
    // The flag is only cleared here: when the list is empty after the load, it keeps the value it
    // had.
    if (ConstraintDefs.GetCount() > 0) NoConstraints = false;
}

void TQVXBaseConstraintManager::SaveToStream(TStream& stream) const {
    ConstraintDefs.SaveToStream(stream);
}

void TQVXBaseConstraintManager::InitFromDefinitions(TQVXConstraintDefs& defs) {
    // A separate pass over all kinds, so that a refused definition at the end of the list leaves
    // the earlier ones without new IDs or table names.
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (defs.GetConstraintDef(i)->ConstraintType > kConstraintForeignKeyAction)
            throw EQVXException(30040, kNotImplemented);
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        TQVXConstraintDef& def = *defs.GetConstraintDef(i);
        // The ID and table name go into the caller's definitions, which therefore change too.
        // Names made up by NameConstraints go only into this manager's list, since that runs after
        // the Assign.
        def.ObjectID = owner_.NewConstraintObjectID();
        if (TQVXConstraintReferences* refs = ReferencesOf(def))
            refs->TableName = owner_.ConstraintTableName();
    }
    ConstraintDefs.Assign(defs);
    ResolveAllConstraints();
    NameConstraints();
}

// Looks targets up by name and stores their IDs. It can be run again on a resolved definition: the
// IDs are simply looked up afresh. When a column of a key is not found, the columns before it
// already have their new IDs.
void TQVXBaseConstraintManager::ResolveConstraint(TQVXConstraintDef& def) {
    const TQVXFieldDefs& fields = owner_.ConstraintFieldDefs();
    switch (def.ConstraintType) {
        case kConstraintPrimary:
        case kConstraintUnique: {
            // The two kinds are bound in the same way; the flag only selects the error code.
            const bool primary = def.ConstraintType == kConstraintPrimary;
            auto& key = static_cast<TQVXConstraintDefUnique&>(def);
            const TQVXIndexDef* index = owner_.ConstraintIndexDefs().FindIndexDef(key.TargetName);
            if (!index)
                throw EQVXException::CreateFmt(primary ? 30325 : 30326, "Index '%s' not found",
                                               key.TargetName);
            // RemoveIndexConstraint and the duplicate test both find the index through this ID,
            // not through its name.
            key.TargetID = index->ObjectID;
            for (TQVXConstraintColumn& column : key.Columns) {
                const TQVXFieldDef* field = fields.FindFieldDef(column.Name);
                if (!field)
                    throw EQVXException::CreateFmt(primary ? 30331 : 30332, "Field '%s' not found",
                                                   column.Name);
                column.FieldID = field->ObjectID;
            }
            return;
        }
        case kConstraintForeignKey:
            for (TQVXConstraintColumn& column :
                 static_cast<TQVXConstraintDefForeignKey&>(def).Columns) {
                const TQVXFieldDef* field = fields.FindFieldDef(column.Name);
                if (!field)
                    throw EQVXException::CreateFmt(11419, "Field '%s' not found", column.Name);
                column.FieldID = field->ObjectID;
            }
            return;
        case kConstraintNotNull:
        case kConstraintCheck: {
            TQVXConstraintReferences& refs = *ReferencesOf(def);
            const TQVXFieldDef* field = fields.FindFieldDef(refs.TargetName);
            if (!field)
                throw EQVXException::CreateFmt(30027, "Field '%s' not found", refs.TargetName);
            refs.TargetID = field->ObjectID;
            return;
        }
        case kConstraintForeignKeyAction:
            return;  // its columns belong to the referencing table
        default:
            throw EQVXException(30037, kNotImplemented);
    }
}

bool TQVXBaseConstraintManager::ResolveAllConstraints() {
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i)
        ResolveConstraint(*ConstraintDefs.GetConstraintDef(i));
    // Reached only when every definition was resolved; a throw in the loop leaves the flag as it
    // was.
    NoConstraints = ConstraintDefs.GetCount() == 0;
    return NoConstraints;
}

void TQVXBaseConstraintManager::NameConstraints() {
    const std::string& table = owner_.ConstraintTableName();
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        TQVXConstraintDef& def = *ConstraintDefs.GetConstraintDef(i);
        // A name that is already set is kept as it is, even if another definition has the same
        // one.
        if (!def.Name.empty()) continue;
        std::string base;
        switch (def.ConstraintType) {
            case kConstraintForeignKey:
            case kConstraintForeignKeyAction:
                base = MakeUniqueName("FOREIGN_KEY_");
                break;
            case kConstraintNotNull:
                base = "$C_NotNull$" + table + "$" + ReferencesOf(def)->TargetName;
                break;
            case kConstraintCheck:
                base = "$C_Check$" + table + "$" + ReferencesOf(def)->TargetName;
                break;
            default:
                throw EQVXException(30038, kNotImplemented);
        }
        // Every name tried fits the stored form, so a name found free is
        // the name stored, and a long base still leaves room for the number.
        const size_t limit = schema_stream::kMaxNameLength;
        // With a limit of 255, a base of 300 characters is first tried as its first 255. If that
        // is taken, the base is cut to 250, so that a number of up to five digits still fits. A
        // base of 100 characters is not cut at all.
        std::string name = base.substr(0, limit);
        if (base.size() > limit - kSuffixRoom) base.resize(limit - kSuffixRoom);
        // The definition being named still has an empty name, so it cannot collide with itself.
        // The number is always added to the base, not to the last name tried, so names do not grow
        // from one try to the next.
        while (ConstraintDefs.IndexOfName(name) >= 0)
            name = base + std::to_string(SystemRandom32() % schema_stream::kNameSuffixLimit);
        // Stored before the next definition is looked at, so two unnamed NOT NULL constraints on
        // one column get different names: the second finds the first one's name taken.
        def.Name = name;
    }
}

TQVXConstraintDef* TQVXBaseConstraintManager::AddIndexConstraint(const TQVXIndexDef& indexDef) {
    TQVXConstraintDef* def =
        SchemaConverterServices().AddKeyConstraintFromIndexDef(indexDef, ConstraintDefs);
    // The index implies no constraint: no object ID is used up and NoConstraints stays as it was.
    if (!def) return nullptr;
    NoConstraints = false;
    def->ObjectID = owner_.NewConstraintObjectID();
    // The definition is already in ConstraintDefs here, as the converter was given that list to
    // add to. Resolving fills in the index and field IDs that the record checks need.
    ResolveConstraint(*def);
    return def;
}

bool TQVXBaseConstraintManager::RemoveIndexConstraint(int32_t indexID) {
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        TQVXConstraintDef& def = *ConstraintDefs.GetConstraintDef(i);
        // The kind is tested before the cast, because only these two kinds are
        // TQVXConstraintDefUnique objects. The match is by TargetID, so it finds only constraints
        // that have been resolved.
        if ((def.ConstraintType == kConstraintPrimary || def.ConstraintType == kConstraintUnique) &&
            static_cast<TQVXConstraintDefUnique&>(def).TargetID == indexID) {
            ConstraintDefs.Delete(i);
            // Leaving the loop at once matters, because the deletion changes the list that the
            // loop and def refer to.
            break;
        }
    }
    NoConstraints = ConstraintDefs.GetCount() == 0;
    return NoConstraints;
}

// The foreign key must already have its final name and object ID, since both are copied here as
// the link back to it and later changes to the key do not reach this entry.
TQVXConstraintDefForeignKeyAction& TQVXBaseConstraintManager::CreateActionConstraint(
    const TQVXConstraintDefForeignKey& foreignKey, std::string_view referencingTableName,
    int32_t referencingTableID) {
    std::string name = foreignKey.Name + "_Action";
    while (ConstraintDefs.IndexOfName(name) >= 0)
        name = MakeUniqueName(foreignKey.Name + "_Action_");
    // Taken before the entry is added, so that a failure to get an ID leaves no half-filled action
    // in the list.
    const int32_t objectID = owner_.NewConstraintObjectID();
    TQVXConstraintDefForeignKeyAction& action = *ConstraintDefs.AddForeignKeyAction();
    action.Name = name;
    action.ObjectID = objectID;
    action.TableName = std::string(referencingTableName);
    action.TableID = referencingTableID;
    action.ConstraintName = foreignKey.Name;
    action.ConstraintID = foreignKey.ObjectID;
    action.DeleteAction = foreignKey.DeleteAction;
    action.UpdateAction = foreignKey.UpdateAction;
    action.MatchType = foreignKey.MatchType;
    // The columns come with the field IDs of the referencing table. ResolveConstraint leaves
    // actions alone, so they are not looked up among this table's fields.
    action.Columns = foreignKey.Columns;
    NoConstraints = false;
    return action;
}

// Definitions keep field IDs, while the null test and GetFieldDef work by position, so each check
// translates the ID first. The caller passes the error code, which tells the kinds of constraint
// apart.
int32_t TQVXBaseConstraintManager::FieldNoByID(int32_t fieldID, int32_t code) const {
    const int32_t fieldNo = owner_.ConstraintFieldDefs().IndexOfID(fieldID);
    if (fieldNo < 0) throw EQVXException::CreateFmt(code, "Field #%d not found", fieldID);
    return fieldNo;
}

// Serves both NOT NULL and the columns of a PRIMARY KEY. findCode is raised when the field ID is
// unknown, nullCode when the field is null.
void TQVXBaseConstraintManager::CheckNotNullField(const TQVXConstraintDef& def, int32_t fieldID,
                                                  const uint8_t* newBuffer, int32_t findCode,
                                                  int32_t nullCode) const {
    const int32_t fieldNo = FieldNoByID(fieldID, findCode);
    if (IsFieldNull(newBuffer, fieldNo))
        throw EQVXException::CreateFmt(nullCode, kCannotBeNull, def.Name,
                                       owner_.ConstraintFieldDefs().GetFieldDef(fieldNo)->Name);
}

// Both bounds are inclusive, and a null bound is no bound. With a minimum of 10 and a maximum of
// 20, the value 10 compares equal and passes, 9 fails with 30029 because 10 is greater than it,
// and 21 fails with 30030 because 20 is less than it.
void TQVXBaseConstraintManager::CheckRange(const TQVXConstraintDefCheck& def,
                                           const uint8_t* newBuffer) const {
    const int32_t fieldNo = FieldNoByID(def.TargetID, 30028);
    const TQVXFieldDef& field = *owner_.ConstraintFieldDefs().GetFieldDef(fieldNo);
    // A null value passes any range; refusing nulls is left to a NOT NULL or PRIMARY KEY
    // constraint.
    if (IsFieldNull(newBuffer, fieldNo)) return;
    TRawValue value{newBuffer + field.MemoryOffset, field.MemoryDataSize, field.BaseFieldType};
    // A BLOB slot holds a block handle: the bounds are compared with the value itself.
    std::vector<uint8_t> blobBytes;
    if (IsBLOBBaseFieldType(field.BaseFieldType)) {
        blobBytes = ReadBLOBFieldBytes(newBuffer, field);
        // The value now points into blobBytes, which is declared outside this block because it
        // must live until both comparisons are done.
        value.Data = blobBytes.data();
        value.Size = static_cast<int32_t>(blobBytes.size());
    }
    // The bound is the left operand, so kCompareGreater means that the value lies below the
    // minimum.
    if (!def.MinValue.IsNull() &&
        CompareRawValuesEx(def.MinValue.Raw(), value, false, false, -1, false) == kCompareGreater)
        throw EQVXException::CreateFmt(
            30029, "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'",
            def.Name, field.Name, def.MinValue.GetAsString());
    if (!def.MaxValue.IsNull() &&
        CompareRawValuesEx(def.MaxValue.Raw(), value, false, false, -1, false) == kCompareLess)
        throw EQVXException::CreateFmt(
            30030, "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'",
            def.Name, field.Name, def.MaxValue.GetAsString());
}

bool TQVXBaseConstraintManager::IndexRefusesDuplicates(int32_t indexID) const {
    const auto* index =
        static_cast<const TQVXIndexDef*>(owner_.ConstraintIndexDefs().FindByID(indexID));
    // An index that is not found counts as not refusing, so the duplicate test is then made
    // through the owner instead of being left out.
    return index && (index->Unique || index->Primary);
}

void TQVXBaseConstraintManager::CheckRecord(TQVXCursor& cursor, int32_t sessionID,
                                            const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                            bool isInsert, const TQVXRecordID& recordID,
                                            bool skipForeignKeys) {
    CheckEach(cursor, sessionID, newBuffer, oldBuffer, isInsert, recordID, skipForeignKeys,
              nullptr);
}

// Runs the tests in stored order. A null leaveKeys means that every key is tested here. Otherwise
// keys whose index refuses duplicates are passed over, and the caller is told once before the
// first test that goes to the owner for stored data.
void TQVXBaseConstraintManager::CheckEach(TQVXCursor& cursor, int32_t sessionID,
                                          const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                          bool isInsert, const TQVXRecordID& recordID,
                                          bool skipForeignKeys,
                                          const TBeforeStoredRead* leaveKeys) {
    // With keys left to the index, the caller hears once before the first
    // test that reads stored data.
    bool storedReadAnnounced = false;
    auto beforeStoredRead = [&] {
        if (leaveKeys && !storedReadAnnounced) {
            storedReadAnnounced = true;
            leaveKeys->Call(leaveKeys->Context);
        }
    };
    auto duplicate = [&](int32_t indexID) {
        // False here means that the key was not tested, not that it is free. No stored data is
        // read, so the caller is not told either.
        if (leaveKeys && IndexRefusesDuplicates(indexID)) return false;
        beforeStoredRead();
        return owner_.IsDuplicateKey(sessionID, indexID, newBuffer, oldBuffer, isInsert, recordID);
    };
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& def = *ConstraintDefs.GetConstraintDef(i);
        switch (def.ConstraintType) {
            case kConstraintPrimary: {
                const auto& key = static_cast<const TQVXConstraintDefUnique&>(def);
                // All key columns are tested for null before the duplicate search, so a record
                // with a null key column is reported as 30330 even if its key would also be a
                // duplicate.
                for (const TQVXConstraintColumn& column : key.Columns)
                    CheckNotNullField(def, column.FieldID, newBuffer, 30329, 30330);
                if (duplicate(key.TargetID))
                    throw EQVXException::CreateFmt(
                        30319, "Primary Key constraint '%s' violated. Duplicate found.", def.Name);
                break;
            }
            case kConstraintForeignKey:
                // Comes before beforeStoredRead, so a skipped foreign key does not count as a read
                // of stored data.
                if (skipForeignKeys) break;
                beforeStoredRead();
                // The owner is given the cursor, not newBuffer, so the cursor's current record
                // must hold the values being written.
                if (owner_.ForeignKeyViolated(cursor,
                                              static_cast<const TQVXConstraintDefForeignKey&>(def)))
                    throw EQVXException::CreateFmt(
                        11420, "Constraint foreign key '%s' violated in table '%s'", def.Name,
                        owner_.ConstraintTableName());
                break;
            case kConstraintUnique:
                if (duplicate(static_cast<const TQVXConstraintDefUnique&>(def).TargetID))
                    throw EQVXException::CreateFmt(
                        30320, "Constraint unique '%s' violated. Duplicate found.", def.Name);
                break;
            case kConstraintNotNull:
                CheckNotNullField(def, static_cast<const TQVXConstraintDefNotNull&>(def).TargetID,
                                  newBuffer, 30024, 30026);
                break;
            case kConstraintCheck:
                CheckRange(static_cast<const TQVXConstraintDefCheck&>(def), newBuffer);
                break;
            // An action entry puts no condition on this table's own records, so it has nothing to
            // test here.
            case kConstraintForeignKeyAction:
                break;
            default:
                throw EQVXException(30036, kNotImplemented);
        }
    }
}

}  // namespace qvx
