// Field definitions between the component's advanced list, the engine and
// the framework, with the NOT NULL, CHECK and key constraints they imply.
#include <string>
#include <typeinfo>

#include "engine/access/definition_converters.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

// Only ZLIB, BZIP and PPM are kept; anything else is no compression.
uint8_t KnownCompressionAlgorithm(uint8_t algorithm) {
    // The range test needs caZLIB to caPPM to be consecutive values. Both directions of the
    // conversion pass through here, so an unknown value read from either side becomes caNone.
    return algorithm >= caZLIB && algorithm <= caPPM ? algorithm : uint8_t{caNone};
}

// The shown definition that displays the given table field, or -1.
int32_t ShownFieldOf(const TQVXFieldDefs& fieldDefs, int32_t tableFieldNo) {
    // TableFieldNo is a position in the table's full field list, while the result is a position in
    // fieldDefs; the two differ as soon as fields are left out or reordered.
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i)
        if (fieldDefs.GetFieldDef(i)->TableFieldNo == tableFieldNo) return i;
    return -1;
}

// The references of a NOT NULL or CHECK constraint. The lists the engine
// builds hold each type in its own class, which a type check finds at once;
// the general cross-cast (some hundreds of instructions) is kept for any
// other object.
const TQVXConstraintReferences& ConstraintReferencesOf(const TQVXConstraintDef& constraint) {
    // typeid compares the exact class, so an object of a class derived from one of these two falls
    // through to the dynamic_cast. That cast is on a reference, so an object without
    // TQVXConstraintReferences ends in std::bad_cast, not in a null result.
    if (typeid(constraint) == typeid(TQVXConstraintDefNotNull))
        return static_cast<const TQVXConstraintDefNotNull&>(constraint);
    if (typeid(constraint) == typeid(TQVXConstraintDefCheck))
        return static_cast<const TQVXConstraintDefCheck&>(constraint);
    return dynamic_cast<const TQVXConstraintReferences&>(constraint);
}

}  // namespace

// Rebuilds both output lists from nothing. The engine's field definition has no place for Required
// and the limits, so they become separate constraints that point to their field by TargetName.
void AdvFieldDefsToFieldDefs(const TQVXAdvFieldDefs& advFieldDefs, TQVXFieldDefs& fieldDefs,
                             const TQVXIndexDefs& indexDefs, bool skipConstraints,
                             TQVXConstraintDefs& constraintDefs) {
    fieldDefs.Clear();
    constraintDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TQVXAdvFieldDef& adv = *advFieldDefs.GetItem(i);
        TQVXFieldDef& field = *fieldDefs.AddFieldDef();
        // The name is cut to the engine's length here, and the constraints below take their
        // TargetName from field.Name, not adv.Name, so that both spell a long name the same way.
        field.Name = EngineDefinitionName(adv.Name);
        field.SetDataType(adv.DataType, adv.Size);
        field.AutoIncIncrement = adv.AutoincIncrement;
        field.AutoIncInitialValue = adv.AutoincInitialValue;
        field.AutoIncMinValue = adv.AutoincMinValue;
        field.AutoIncMaxValue = adv.AutoincMaxValue;
        field.AutoIncCycled = adv.AutoincCycled;
        field.DefaultValue.Assign(adv.DefaultValue, true);
        field.BlobCompressionAlgorithm = KnownCompressionAlgorithm(adv.BlobCompressionAlgorithm);
        field.BlobCompressionMode = adv.BlobCompressionMode;
        field.BlobBlockSize = adv.BlobBlockSize;
        // constraintDefs was cleared above, so a caller that skips constraints gets an empty list,
        // not its former contents.
        if (skipConstraints) continue;
        if (adv.Required) constraintDefs.AddNotNull()->TargetName = field.Name;
        // One CHECK carries both limits, and a null limit stays null in it. With MinValue 1 and
        // MaxValue null, the field gets a single CHECK whose MinValue is 1 and whose MaxValue is
        // null; with both null it gets none.
        if (!adv.MinValue.IsNull() || !adv.MaxValue.IsNull()) {
            TQVXConstraintDefCheck& check = *constraintDefs.AddCheck();
            check.TargetName = field.Name;
            check.MinValue.Assign(adv.MinValue, true);
            check.MaxValue.Assign(adv.MaxValue, true);
        }
    }
    if (skipConstraints) return;
    // Keys come after the constraints of the fields. An index that is neither primary nor unique
    // adds nothing, so the nullptr returned for it is ignored.
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i)
        AddKeyConstraintFromIndexDef(*indexDefs.GetIndexDef(i), constraintDefs);
}

// Appends the key constraint that an index stands for and returns it; constraintDefs keeps what it
// held before. A plain index returns nullptr.
TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& indexDef,
                                                TQVXConstraintDefs& constraintDefs) {
    TQVXConstraintDefUnique* key = nullptr;
    // Primary is tested first, so an index with both flags set yields one primary key and no
    // additional unique constraint.
    if (indexDef.Primary)
        key = constraintDefs.AddPrimary();
    else if (indexDef.Unique)
        key = constraintDefs.AddUnique();
    else
        return nullptr;
    // Name and TargetName are both the index's name, and TargetID is its object ID, which ties the
    // constraint to the index that enforces it.
    key->Name = indexDef.Name;
    key->TargetName = indexDef.Name;
    key->TargetID = indexDef.ObjectID;
    for (int32_t c = 0; c < indexDef.GetColumnCount(); ++c)
        key->Columns.push_back({EngineDefinitionName(indexDef.GetColumn(c).FieldName), 0});
    return key;
}

// Works in two passes: the first makes one advanced definition for each shown field, the second
// adds what the constraints say about them. fieldDefs holds the shown fields and tableFieldDefs
// those of the whole table; constraints refer to the latter by object ID.
void FieldDefsToAdvFieldDefs(const TQVXFieldDefs& fieldDefs, const TQVXFieldDefs& tableFieldDefs,
                             const TQVXConstraintDefs& constraintDefs,
                             TQVXAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    advFieldDefs.Reserve(fieldDefs.GetCount());
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        // Exactly one item is added per shown field, in the same order. The second pass relies on
        // this when it uses a position in fieldDefs as an index into advFieldDefs.
        TQVXAdvFieldDef& adv = *advFieldDefs.Add();
        adv.Name = field.Name;
        adv.DataType = field.AdvancedFieldType;
        adv.Size = field.Size;
        adv.AutoincIncrement = field.AutoIncIncrement;
        adv.AutoincInitialValue = field.AutoIncInitialValue;
        adv.AutoincMinValue = field.AutoIncMinValue;
        adv.AutoincMaxValue = field.AutoIncMaxValue;
        adv.AutoincCycled = field.AutoIncCycled;
        adv.BlobCompressionAlgorithm = KnownCompressionAlgorithm(field.BlobCompressionAlgorithm);
        adv.BlobCompressionMode = field.BlobCompressionMode;
        adv.BlobBlockSize = field.BlobBlockSize;
        adv.DefaultValue.Assign(field.DefaultValue, true);
    }
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& constraint = *constraintDefs.GetConstraintDef(i);
        switch (constraint.ConstraintType) {
            // Keys say nothing about a single field's Required flag or limits, so they are passed
            // over. Foreign keys have their own conversion in ConstraintsToForeignKeyDefs.
            case kConstraintPrimary:
            case kConstraintForeignKey:
            case kConstraintUnique:
            case kConstraintForeignKeyAction:
                continue;
            case kConstraintNotNull:
            case kConstraintCheck:
                break;
            // A constraint type not listed above stops the conversion, so a newly added type must
            // be put in one of the two groups.
            default:
                throw EQVXException(30039, "Not implemented yet");
        }
        const bool notNull = constraint.ConstraintType == kConstraintNotNull;
        const TQVXConstraintReferences& refs = ConstraintReferencesOf(constraint);
        // The target is found in two steps, from object ID to table position to shown position. If
        // ID 7 is at table position 2 and the first shown field has TableFieldNo 2, the constraint
        // goes to advanced definition 0.
        const int32_t tableFieldNo = tableFieldDefs.IndexOfID(refs.TargetID);
        if (tableFieldNo < 0)
            throw EQVXException::CreateFmt(notNull ? 30032 : 30031, "Field #%d not found",
                                           refs.TargetID);
        const int32_t shown = ShownFieldOf(fieldDefs, tableFieldNo);
        // A constraint on a table field that is not shown is normal and is skipped, whereas an ID
        // the table itself does not know was an error above.
        if (shown < 0) continue;
        TQVXAdvFieldDef& adv = *advFieldDefs.GetItem(shown);
        if (notNull) {
            adv.Required = true;
        } else {
            // Only NOT NULL and CHECK get past the switch, so this branch holds a CHECK. A later
            // CHECK on the same field overwrites both limits of an earlier one.
            const auto& check = static_cast<const TQVXConstraintDefCheck&>(constraint);
            adv.MinValue.Assign(check.MinValue, true);
            adv.MaxValue.Assign(check.MaxValue, true);
        }
    }
}

// Fields are first added as not required; the NOT NULL constraints then switch Required on.
// Default values, limits, auto-increment and BLOB settings are not carried over.
void FieldDefsToDataSetFieldDefs(const TQVXFieldDefs& fieldDefs,
                                 const TQVXConstraintDefs& constraintDefs,
                                 TFieldDefs& dataSetFieldDefs) {
    dataSetFieldDefs.Clear();
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        dataSetFieldDefs.Add(field.Name, AdvancedFieldTypeToFieldType(field.AdvancedFieldType),
                             field.Size, false);
    }
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& constraint = *constraintDefs.GetConstraintDef(i);
        if (constraint.ConstraintType != kConstraintNotNull) continue;
        const auto& notNull = static_cast<const TQVXConstraintDefNotNull&>(constraint);
        const TQVXMetaObjectDef* field = fieldDefs.FindByID(notNull.TargetID);
        // Unlike FieldDefsToAdvFieldDefs, a target that is not among fieldDefs is skipped here
        // without an error.
        if (!field) continue;
        if (TFieldDef* def = dataSetFieldDefs.FindDef(field->Name)) def->Required = true;
    }
}

// Carries name, type and size only. Required is not passed on, since this function has no
// constraint list to put it in.
void DataSetFieldDefsToFieldDefs(const TFieldDefs& dataSetFieldDefs, TQVXFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (int i = 0; i < dataSetFieldDefs.Count(); ++i) {
        const TFieldDef& def = dataSetFieldDefs[i];
        const uint8_t advancedType = FieldTypeToAdvancedFieldType(def.DataType);
        TQVXFieldDef& field = *fieldDefs.AddFieldDef();
        field.Name = EngineDefinitionName(def.Name());
        field.SetDataType(advancedType, def.Size);
    }
}

// Goes straight from the component's list to the framework's. Required can be passed directly
// because both sides hold it as a flag of the field.
void AdvFieldDefsToDataSetFieldDefs(const TQVXAdvFieldDefs& advFieldDefs,
                                    TFieldDefs& dataSetFieldDefs) {
    dataSetFieldDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TQVXAdvFieldDef& adv = *advFieldDefs.GetItem(i);
        dataSetFieldDefs.Add(adv.Name, AdvancedFieldTypeToFieldType(adv.DataType), adv.Size,
                             adv.Required);
    }
}

// What the framework does not hold keeps the defaults of a new TQVXAdvFieldDef, such as an
// increment of 1, null limits and a BLOB block size of 102400. Names are taken uncut;
// AdvFieldDefsToFieldDefs cuts them later.
void DataSetFieldDefsToAdvFieldDefs(const TFieldDefs& dataSetFieldDefs,
                                    TQVXAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    for (int i = 0; i < dataSetFieldDefs.Count(); ++i) {
        const TFieldDef& def = dataSetFieldDefs[i];
        const uint8_t advancedType = FieldTypeToAdvancedFieldType(def.DataType);
        TQVXAdvFieldDef& adv = *advFieldDefs.Add();
        adv.Name = def.Name();
        adv.DataType = advancedType;
        adv.Size = def.Size;
        adv.Required = def.Required;
    }
}

// Compares without regard to case through SameDefinitionName; BuildIndexDef uses it to check the
// columns of an index.
bool DataSetFieldDefsHasField(const TFieldDefs& dataSetFieldDefs, std::string_view name) {
    for (int i = 0; i < dataSetFieldDefs.Count(); ++i)
        if (SameDefinitionName(dataSetFieldDefs[i].Name(), name)) return true;
    return false;
}

}  // namespace qvx
