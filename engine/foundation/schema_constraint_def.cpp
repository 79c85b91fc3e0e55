/*
 * Copies, checks, writes and reads the fields that each kind of constraint adds to the common
 * definition. Each of the four steps runs the parent class first and then handles its own fields,
 * so the parent's part comes first in the stored form. Not-null, check and unique definitions
 * share the reference helpers, which take a table of codes and a width for the name counts;
 * foreign keys and their actions use a layout of their own. Reads must follow the order of the
 * writes, since the stored fields are told apart by position alone.
 */
#include "engine/foundation/schema_constraint_def.h"

#include "engine/foundation/schema_stream.h"

namespace qvx {
namespace {

using schema_stream::kMaxNameLength;

// Codes of the three references: the IDs, then count and text of each name.
struct TReferenceCodes {
    // Table, constraint and target, in that order; the names arrays in WriteReferences and
    // ReadReferences rely on the same order.
    int32_t Ids[3];
    int32_t Names[3][2];
};

constexpr TReferenceCodes kNotNullWrite{{10240, 10241, 10242},
                                        {{10243, 10244}, {10245, 10246}, {10247, 10248}}};
// Reading passes codes of its own, so a code tells the direction as well as the field.
constexpr TReferenceCodes kNotNullRead{{10249, 10250, 10251},
                                       {{10252, 10253}, {10254, 10255}, {10256, 10257}}};
constexpr TReferenceCodes kCheckWrite{{10227, 10228, 10229},
                                      {{10221, 10222}, {10223, 10224}, {10225, 10226}}};
constexpr TReferenceCodes kCheckRead{{10230, 10231, 10232},
                                     {{10233, 10234}, {10235, 10236}, {10237, 10238}}};
// 30317 and 30318 each serve two fields of the unique form.
constexpr TReferenceCodes kUniqueWrite{{30313, 30314, 30318},
                                       {{30315, 30316}, {30317, 30318}, {30400, 30401}}};
constexpr TReferenceCodes kUniqueRead{{30303, 30304, 30317},
                                      {{30305, 30306}, {30307, 30308}, {30396, 30398}}};

void CheckReferenceNames(const TQVXConstraintReferences& r, bool wideCount) {
    // The narrow form's one-byte count holds length + 1: 254 characters give 255, the most a byte
    // can hold, and one more character would not fit. Hence the limit is one lower when wideCount
    // is false.
    const size_t max = wideCount ? kMaxNameLength : kMaxNameLength - 1;
    schema_stream::CheckNameLength(r.TableName, max);
    schema_stream::CheckNameLength(r.ConstraintName, max);
    schema_stream::CheckNameLength(r.TargetName, max);
}

// Writes all three IDs before the first name. The wideCount passed here must be the one used for
// CheckReferenceNames and ReadReferences of the same class, or the limit and the layout no longer
// agree.
void WriteReferences(TStream& stream, const TQVXConstraintReferences& r,
                     const TReferenceCodes& codes, bool wideCount) {
    WriteFieldToStream<int32_t>(stream, r.TableID, codes.Ids[0]);
    WriteFieldToStream<int32_t>(stream, r.ConstraintID, codes.Ids[1]);
    WriteFieldToStream<int32_t>(stream, r.TargetID, codes.Ids[2]);
    const std::string* names[3] = {&r.TableName, &r.ConstraintName, &r.TargetName};
    // For a not-null constraint, i = 2 writes TargetName with 10247 for the count and 10248 for
    // the text.
    for (int i = 0; i < 3; ++i)
        schema_stream::WriteCountedShortText(stream, *names[i], wideCount, codes.Names[i][0],
                                             codes.Names[i][1]);
}

void ReadReferences(TStream& stream, TQVXConstraintReferences& r, const TReferenceCodes& codes,
                    bool wideCount) {
    r.TableID = ReadFieldFromStream<int32_t>(stream, codes.Ids[0]);
    r.ConstraintID = ReadFieldFromStream<int32_t>(stream, codes.Ids[1]);
    r.TargetID = ReadFieldFromStream<int32_t>(stream, codes.Ids[2]);
    // Pointers to the members let the loop fill them in place, in the order WriteReferences wrote
    // them.
    std::string* names[3] = {&r.TableName, &r.ConstraintName, &r.TargetName};
    for (int i = 0; i < 3; ++i)
        *names[i] = schema_stream::ReadCountedShortText(stream, wideCount, codes.Names[i][0],
                                                        codes.Names[i][1]);
}

// Column names get the full limit, as neither the unique nor the foreign-key form stores them
// behind the narrow count.
void CheckColumnNames(const std::vector<TQVXConstraintColumn>& columns) {
    for (const auto& c : columns) schema_stream::CheckNameLength(c.Name, kMaxNameLength);
}

}  // namespace

// The cast is unchecked, so the source must be a constraint definition. The type is copied too: a
// unique definition assigned from a primary one reports primary afterwards.
void TQVXConstraintDef::Assign(const TQVXMetaObjectDef& source) {
    TQVXMetaObjectDef::Assign(source);
    ConstraintType = static_cast<const TQVXConstraintDef&>(source).ConstraintType;
}

// Not null.

TQVXConstraintDefNotNull::TQVXConstraintDefNotNull() {
    ConstraintType = kConstraintNotNull;
    ObjectID = 0;
}

void TQVXConstraintDefNotNull::Assign(const TQVXMetaObjectDef& source) {
    TQVXConstraintDef::Assign(source);
    // Assigns only the reference base class, that is the three names and IDs; the rest was copied
    // by the parent's Assign.
    static_cast<TQVXConstraintReferences&>(*this) =
        static_cast<const TQVXConstraintDefNotNull&>(source);
}

void TQVXConstraintDefNotNull::CheckStoredNames() const {
    TQVXConstraintDef::CheckStoredNames();
    CheckReferenceNames(*this, false);
}

void TQVXConstraintDefNotNull::WriteStoredForm(TStream& stream) const {
    TQVXConstraintDef::WriteStoredForm(stream);
    WriteReferences(stream, *this, kNotNullWrite, false);
}

// The type byte is not read here: the collection has already used it to choose the class, and the
// constructor has set ConstraintType.
void TQVXConstraintDefNotNull::LoadFromStream(TStream& stream) {
    TQVXConstraintDef::LoadFromStream(stream);
    ReadReferences(stream, *this, kNotNullRead, false);
}

// Check.

TQVXConstraintDefCheck::TQVXConstraintDefCheck() {
    ConstraintType = kConstraintCheck;
    ObjectID = 0;
}

void TQVXConstraintDefCheck::Assign(const TQVXMetaObjectDef& source) {
    TQVXConstraintDef::Assign(source);
    const auto& s = static_cast<const TQVXConstraintDefCheck&>(source);
    // The same slice assignment as for not null; the two bounds lie outside the reference base and
    // are copied separately.
    static_cast<TQVXConstraintReferences&>(*this) = s;
    MinValue.Assign(s.MinValue, true);
    MaxValue.Assign(s.MaxValue, true);
}

void TQVXConstraintDefCheck::CheckStoredNames() const {
    TQVXConstraintDef::CheckStoredNames();
    CheckReferenceNames(*this, false);
}

void TQVXConstraintDefCheck::WriteStoredForm(TStream& stream) const {
    TQVXConstraintDef::WriteStoredForm(stream);
    WriteReferences(stream, *this, kCheckWrite, false);
    // The bounds carry no marker saying which is which, so the minimum must come first here and in
    // LoadFromStream.
    MinValue.SaveToStream(stream);
    MaxValue.SaveToStream(stream);
}

void TQVXConstraintDefCheck::LoadFromStream(TStream& stream) {
    TQVXConstraintDef::LoadFromStream(stream);
    ReadReferences(stream, *this, kCheckRead, false);
    MinValue.LoadFromStream(stream);
    MaxValue.LoadFromStream(stream);
}

// Unique and primary.

TQVXConstraintDefUnique::TQVXConstraintDefUnique() {
    ConstraintType = kConstraintUnique;
}

TQVXConstraintDefPrimary::TQVXConstraintDefPrimary() {
    // The unique constructor has run before this body and set 2; this replaces it with 0, which is
    // all that sets the primary class apart.
    ConstraintType = kConstraintPrimary;
}

void TQVXConstraintDefUnique::Assign(const TQVXMetaObjectDef& source) {
    TQVXConstraintDef::Assign(source);
    const auto& s = static_cast<const TQVXConstraintDefUnique&>(source);
    Columns = s.Columns;
    static_cast<TQVXConstraintReferences&>(*this) = s;
}

void TQVXConstraintDefUnique::CheckStoredNames() const {
    TQVXConstraintDef::CheckStoredNames();
    // Wide counts are used here, so these names may be one character longer than those of a
    // not-null or check constraint.
    CheckReferenceNames(*this, true);
    CheckColumnNames(Columns);
}

void TQVXConstraintDefUnique::WriteStoredForm(TStream& stream) const {
    TQVXConstraintDef::WriteStoredForm(stream);
    WriteReferences(stream, *this, kUniqueWrite, true);
    // The column count goes first so that the reader knows where to stop. Fields 3 "A" and 5 "B"
    // are stored as 2, 3, "A", 5, "B".
    WriteFieldToStream<int32_t>(stream, static_cast<int32_t>(Columns.size()), 30394);
    for (const auto& c : Columns) {
        WriteFieldToStream<int32_t>(stream, c.FieldID, 30395);
        schema_stream::WriteCountedShortText(stream, c.Name, true, 30397, 30399);
    }
}

void TQVXConstraintDefUnique::LoadFromStream(TStream& stream) {
    TQVXConstraintDef::LoadFromStream(stream);
    ReadReferences(stream, *this, kUniqueRead, true);
    const int32_t count = schema_stream::ReadItemCount(stream, 30309);
    // Loading into a definition that already has columns replaces them instead of adding to them.
    // An error in the loop leaves only the columns read so far, which is why the collection loads
    // into a temporary list.
    Columns.clear();
    for (int32_t i = 0; i < count; ++i) {
        TQVXConstraintColumn c;
        c.FieldID = ReadFieldFromStream<int32_t>(stream, 30310);
        c.Name = schema_stream::ReadCountedShortText(stream, true, 30311, 30312);
        Columns.push_back(std::move(c));
    }
}

// Foreign-key action and foreign key.

TQVXConstraintDefForeignKeyAction::TQVXConstraintDefForeignKeyAction() {
    ConstraintType = kConstraintForeignKeyAction;
}

TQVXConstraintDefForeignKey::TQVXConstraintDefForeignKey() {
    // Overwrites the 5 set by the action's constructor with 1; both kinds share their fields and
    // stored form.
    ConstraintType = kConstraintForeignKey;
}

void TQVXConstraintDefForeignKeyAction::Assign(const TQVXMetaObjectDef& source) {
    TQVXConstraintDef::Assign(source);
    const auto& s = static_cast<const TQVXConstraintDefForeignKeyAction&>(source);
    Columns = s.Columns;
    TableName = s.TableName;
    TableID = s.TableID;
    ConstraintName = s.ConstraintName;
    ConstraintID = s.ConstraintID;
    DeleteAction = s.DeleteAction;
    UpdateAction = s.UpdateAction;
    MatchType = s.MatchType;
}

void TQVXConstraintDefForeignKeyAction::CheckStoredNames() const {
    TQVXConstraintDef::CheckStoredNames();
    // The limit is the same as for the wide reference names, although these names are written with
    // WriteLongText.
    schema_stream::CheckNameLength(TableName, kMaxNameLength);
    schema_stream::CheckNameLength(ConstraintName, kMaxNameLength);
    CheckColumnNames(Columns);
}

void TQVXConstraintDefForeignKeyAction::WriteStoredForm(TStream& stream) const {
    TQVXConstraintDef::WriteStoredForm(stream);
    // Unlike WriteReferences, this form puts each name directly before its ID.
    schema_stream::WriteLongText(stream, TableName, 11408, 11409);
    WriteFieldToStream<int32_t>(stream, TableID, 11410);
    schema_stream::WriteLongText(stream, ConstraintName, 11436, 11437);
    WriteFieldToStream<int32_t>(stream, ConstraintID, 11438);
    WriteFieldToStream<uint8_t>(stream, DeleteAction, 11412);
    WriteFieldToStream<uint8_t>(stream, UpdateAction, 11413);
    WriteFieldToStream<uint8_t>(stream, MatchType, 11411);
    WriteFieldToStream<int32_t>(stream, static_cast<int32_t>(Columns.size()), 11414);
    for (const auto& c : Columns) {
        WriteFieldToStream<int32_t>(stream, c.FieldID, 11415);
        schema_stream::WriteLongText(stream, c.Name, 11416, 11417);
    }
}

void TQVXConstraintDefForeignKeyAction::LoadFromStream(TStream& stream) {
    TQVXConstraintDef::LoadFromStream(stream);
    TableName = schema_stream::ReadLongText(stream, 11398, 11399);
    TableID = ReadFieldFromStream<int32_t>(stream, 11400);
    ConstraintName = schema_stream::ReadLongText(stream, 11439, 11440);
    ConstraintID = ReadFieldFromStream<int32_t>(stream, 11441);
    // The order of the calls defines the format, not the order of the codes: MatchType has the
    // lowest code of these three but is stored last.
    DeleteAction = ReadFieldFromStream<uint8_t>(stream, 11402);
    UpdateAction = ReadFieldFromStream<uint8_t>(stream, 11403);
    MatchType = ReadFieldFromStream<uint8_t>(stream, 11401);
    const int32_t count = schema_stream::ReadItemCount(stream, 11404);
    Columns.clear();
    for (int32_t i = 0; i < count; ++i) {
        TQVXConstraintColumn c;
        c.FieldID = ReadFieldFromStream<int32_t>(stream, 11405);
        c.Name = schema_stream::ReadLongText(stream, 11406, 11407);
        Columns.push_back(std::move(c));
    }
}

}  // namespace qvx
