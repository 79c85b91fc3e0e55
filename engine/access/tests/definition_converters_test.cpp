// The definition converters: every field type, index option and foreign-key
// action through each pair of vocabularies and back, the constraints the
// fields imply, and the refusals with their codes.
#include "engine/access/definition_converters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "platform/os/platform_errors.h"

namespace qvx::testing {
namespace {

// Sends table definitions back and forth between the engine's, the advanced and the framework's
// forms and compares the results with tables of expected values. Constraints made from field
// definitions know their columns by name only, so TakeConstraints gives the fields IDs and fills
// in the targets before the constraints are read back. NativeErrorOf turns a refusal into its
// code: 0 means nothing was raised and leaves message untouched, and an exception that is not an
// EQVXException passes through. Several output lists hold old entries before a call, so a
// converter that appended instead of replacing would be noticed.
template <class F>
int32_t NativeErrorOf(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const EQVXException& e) {
        if (message) *message = e.Message();
        return e.NativeError;
    }
    return 0;
}

// The list starts with an old entry, which must be gone from the result whatever the text holds.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> names{"stale"};
    SplitFieldList(names, text);
    return names;
}

// Blanks and tabs around a name are trimmed and an empty name between two separators is kept, but
// a separator at the end adds nothing after it. So "A;" gives one name, ";" gives one empty name,
// and an empty text gives no names.
TEST(DefinitionConvertersTest, SplitFieldListCutsAtCommasAndSemicolons) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("A, B;C"), (V{"A", "B", "C"}));
    EXPECT_EQ(Split("A;;B"), (V{"A", "", "B"}));
    EXPECT_EQ(Split("A;"), (V{"A"}));
    EXPECT_EQ(Split(" A \t,B "), (V{"A", "B"}));
    EXPECT_EQ(Split(""), V{});
    EXPECT_EQ(Split(";"), (V{""}));
}

// Each advanced type, the framework type it becomes and the advanced type
// that framework type gives back (the first row of the type table).
struct TypeCase {
    uint8_t advanced;
    TFieldType framework;
    // Differs from advanced where several engine types share a framework type: 5 and 7 both become
    // ftInteger, which comes back as 7.
    uint8_t back;
};
constexpr TypeCase kTypeCases[] = {
    {1, ftFixedChar, 1}, {2, ftString, 2},     {3, ftWideString, 3}, {4, ftWideString, 3},
    {5, ftInteger, 7},   {6, ftSmallint, 6},   {7, ftInteger, 7},    {8, ftLargeint, 8},
    {9, ftWord, 10},     {10, ftWord, 10},     {11, ftLargeint, 8},  {12, ftAutoInc, 12},
    {13, ftAutoInc, 12}, {14, ftAutoInc, 12},  {15, ftAutoInc, 12},  {16, ftLargeint, 8},
    {17, ftAutoInc, 12}, {18, ftAutoInc, 12},  {19, ftAutoInc, 12},  {20, ftFloat, 21},
    {21, ftFloat, 21},   {22, ftFloat, 21},    {23, ftBoolean, 23},  {24, ftCurrency, 24},
    {25, ftDate, 25},    {26, ftTime, 26},     {27, ftDateTime, 27}, {28, ftTimeStamp, 28},
    {29, ftBytes, 29},   {30, ftVarBytes, 30}, {31, ftBlob, 31},     {32, ftGraphic, 32},
    {33, ftMemo, 33},    {34, ftFmtMemo, 34},  {35, ftMemo, 33},
};
// A new engine type without a row here stops the build, so the tests below cannot pass it over.
static_assert(std::size(kTypeCases) == kMaxAdvancedFieldType);

// Types that carry a length get 12 and the others 0, so both a lost size and an invented one show
// up.
int32_t SizeOf(uint8_t advanced) {
    return IsStringAdvancedFieldType(advanced) || IsBytesAdvancedFieldType(advanced) ? 12 : 0;
}

// The engine definitions become framework ones, and those are converted twice more: straight back
// to the engine, and to advanced definitions that then return to the framework. A type can change
// only on the first trip: 4 becomes ftWideString, comes back as 3, and 3 is ftWideString again.
TEST(DefinitionConvertersTest, EveryFieldTypeCrossesToTheFrameworkAndBack) {
    TQVXFieldDefs engine;
    for (const TypeCase& c : kTypeCases) {
        TQVXFieldDef* f = engine.AddFieldDef();
        f->Name = "F" + std::to_string(c.advanced);
        f->SetDataType(c.advanced, SizeOf(c.advanced));
    }
    // With no NOT NULL constraint in this list, every framework field must come out as not
    // required.
    TQVXConstraintDefs none;
    TFieldDefs framework;
    FieldDefsToDataSetFieldDefs(engine, none, framework);
    TQVXFieldDefs back;
    DataSetFieldDefsToFieldDefs(framework, back);
    TQVXAdvFieldDefs adv;
    DataSetFieldDefsToAdvFieldDefs(framework, adv);
    TFieldDefs framework2;
    AdvFieldDefsToDataSetFieldDefs(adv, framework2);

    // Fatal on a mismatch, because the loop below indexes the converted lists by position.
    ASSERT_EQ(framework.Count(), static_cast<int>(std::size(kTypeCases)));
    for (size_t i = 0; i < std::size(kTypeCases); ++i) {
        const TypeCase& c = kTypeCases[i];
        SCOPED_TRACE(GetAdvancedFieldTypeName(c.advanced));
        EXPECT_EQ(framework[i].DataType, c.framework);
        EXPECT_EQ(framework[i].Size, SizeOf(c.advanced));
        EXPECT_FALSE(framework[i].Required);
        EXPECT_EQ(back.GetFieldDef(i)->AdvancedFieldType, c.back);
        EXPECT_EQ(back.GetFieldDef(i)->Size, SizeOf(c.advanced));
        EXPECT_EQ(adv.GetItem(i)->DataType, c.back);
        EXPECT_EQ(framework2[i].DataType, c.framework);
    }

    // A framework type without an engine type is refused by both converters.
    TFieldDefs unknown;
    // ftVariant is in none of the rows above, so neither converter has an engine type for it.
    unknown.Add("V", ftVariant);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { DataSetFieldDefsToFieldDefs(unknown, back); }, &message), 30289);
    EXPECT_EQ(message,
              "Unknown DataType: '" + std::to_string(int(ftVariant)) + "' - Native error: 30289");
    EXPECT_EQ(NativeErrorOf([&] { DataSetFieldDefsToAdvFieldDefs(unknown, adv); }), 30289);
    // Field lookup ignores letter case, so "f35" finds F35.
    EXPECT_TRUE(DataSetFieldDefsHasField(framework, "f35"));
    EXPECT_FALSE(DataSetFieldDefsHasField(framework, "F36"));
}

// Resolves the column references by name, as a table does when it takes the constraints.
void TakeConstraints(TQVXFieldDefs& fields, TQVXConstraintDefs& constraints) {
    // IDs start at 100 so that they differ from the list positions, and a converter that took one
    // for the other would fail.
    for (int32_t i = 0; i < fields.GetCount(); ++i) fields.GetFieldDef(i)->ObjectID = 100 + i;
    // Constraints that do not refer to columns are passed over, and a target name that no field
    // has leaves the constraint's TargetID as it was.
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
        if (auto* refs = dynamic_cast<TQVXConstraintReferences*>(constraints.GetConstraintDef(i)))
            if (const auto* f = fields.FindFieldDef(refs->TargetName)) refs->TargetID = f->ObjectID;
}

// Compares all the settings of two definitions without stopping at the first difference, so one
// run reports every mismatch of a field.
void ExpectSameAdvFieldDef(const TQVXAdvFieldDef& a, const TQVXAdvFieldDef& b) {
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.DataType, b.DataType);
    EXPECT_EQ(a.Required, b.Required);
    EXPECT_EQ(a.Size, b.Size);
    for (auto [x, y] : {std::pair{&a.DefaultValue, &b.DefaultValue},
                        std::pair{&a.MinValue, &b.MinValue}, std::pair{&a.MaxValue, &b.MaxValue}}) {
        // Being null is compared first and the text only when both sides have a value. Comparing
        // as text lets a limit return from its constraint in another value type as long as it
        // reads the same.
        EXPECT_EQ(x->IsNull(), y->IsNull());
        if (!x->IsNull() && !y->IsNull()) {
            EXPECT_EQ(x->GetAsString(), y->GetAsString());
        }
    }
    EXPECT_EQ(a.AutoincIncrement, b.AutoincIncrement);
    EXPECT_EQ(a.AutoincInitialValue, b.AutoincInitialValue);
    EXPECT_EQ(a.AutoincMinValue, b.AutoincMinValue);
    EXPECT_EQ(a.AutoincMaxValue, b.AutoincMaxValue);
    EXPECT_EQ(a.AutoincCycled, b.AutoincCycled);
    EXPECT_EQ(a.BlobCompressionAlgorithm, b.BlobCompressionAlgorithm);
    EXPECT_EQ(a.BlobCompressionMode, b.BlobCompressionMode);
    EXPECT_EQ(a.BlobBlockSize, b.BlobBlockSize);
}

TEST(DefinitionConvertersTest, AdvancedDefinitionsRoundTripThroughTheEngineWithTheirConstraints) {
    TQVXAdvFieldDefs adv;
    for (const TypeCase& c : kTypeCases) {
        TQVXAdvFieldDef& d = *adv.Add();
        d.Name = "F" + std::to_string(c.advanced);
        d.DataType = c.advanced;
        d.Size = SizeOf(c.advanced);
        // The divisors mix the settings over the types: 1 has none of them, 3 only a minimum, 5
        // only a maximum, 15 both limits, and 30 both limits and Required.
        d.Required = c.advanced % 2 == 0;
        if (c.advanced % 3 == 0) d.MinValue.SetAsInteger(-c.advanced);
        if (c.advanced % 5 == 0) d.MaxValue.SetAsInteger(c.advanced);
        // The quote inside the text has to survive the way into the engine's default and back.
        if (c.advanced == 2) d.DefaultValue.SetAsString("it's");
        if (IsAutoIncAdvancedFieldType(c.advanced)) {
            d.AutoincIncrement = c.advanced;
            d.AutoincInitialValue = 1000 + c.advanced;
            d.AutoincMinValue = -c.advanced;
            // 1LL << 40 is 1099511627776, too large for 32 bits, so a narrowed value would not
            // compare equal.
            d.AutoincMaxValue = 1LL << 40;
            d.AutoincCycled = true;
        }
        if (IsBLOBAdvancedFieldType(c.advanced)) {
            // Types 31 to 35 give 0 to 4, so the last one, F35, carries an algorithm the
            // converters do not know.
            d.BlobCompressionAlgorithm = static_cast<uint8_t>(c.advanced - 31);  // 0-4
            d.BlobCompressionMode = 6;
            d.BlobBlockSize = 4096;
        }
    }
    TQVXIndexDefs indexes;
    TQVXFieldDefs engine;
    TQVXConstraintDefs constraints;
    // The false asks for the constraints to be built; Required, the limits and the keys would
    // otherwise not reach the engine side.
    AdvFieldDefsToFieldDefs(adv, engine, indexes, false, constraints);
    // Has to run before the way back, which finds a constraint's column by TargetID and refuses an
    // ID that no field has.
    TakeConstraints(engine, constraints);
    // The same list is passed below as both the shown fields and the table's fields, so each field
    // points to itself.
    for (int32_t i = 0; i < engine.GetCount(); ++i) engine.GetFieldDef(i)->TableFieldNo = i;

    TQVXAdvFieldDefs back;
    // An old entry that the conversion must clear; left in place, it would make the count one too
    // high.
    back.Add()->Name = "stale";
    FieldDefsToAdvFieldDefs(engine, engine, constraints, back);
    ASSERT_EQ(back.GetCount(), adv.GetCount());
    // An unknown compression algorithm (4) becomes none.
    adv.Find("F35")->BlobCompressionAlgorithm = 0;
    for (int32_t i = 0; i < adv.GetCount(); ++i) {
        SCOPED_TRACE(adv.GetItem(i)->Name);
        ExpectSameAdvFieldDef(*back.GetItem(i), *adv.GetItem(i));
    }
    EXPECT_EQ(back.Find("F2")->DefaultValue.GetAsString(), "it's");
    // A CHECK with one limit keeps the other null.
    EXPECT_TRUE(back.Find("F3")->MaxValue.IsNull());
    EXPECT_TRUE(back.Find("F5")->MinValue.IsNull());
    EXPECT_EQ(engine.FindFieldDef("F34")->BlobCompressionAlgorithm, 3);
    EXPECT_EQ(engine.FindFieldDef("F35")->BlobCompressionAlgorithm, 0);

    // The other way in: an unknown algorithm in the engine's definition also becomes none.
    engine.FindFieldDef("F31")->BlobCompressionAlgorithm = 4;
    FieldDefsToAdvFieldDefs(engine, engine, constraints, back);
    EXPECT_EQ(back.Find("F31")->BlobCompressionAlgorithm, 0);
}

TEST(DefinitionConvertersTest, FieldConstraintsFollowTheShownFieldsAndTheirTableFields) {
    TQVXAdvFieldDefs adv;
    for (const char* name : {"A", "B", "C"}) {
        TQVXAdvFieldDef& d = *adv.Add();
        d.Name = name;
        d.DataType = 7;
        d.Required = true;
    }
    adv.Find("B")->MinValue.SetAsInteger(1);
    TQVXFieldDefs table;
    TQVXConstraintDefs constraints;
    TQVXIndexDefs indexes;
    // Gives three NOT NULL constraints and one CHECK, the latter from B's minimum.
    AdvFieldDefsToFieldDefs(adv, table, indexes, false, constraints);
    TakeConstraints(table, constraints);
    // Shown: C then A (B is not shown).
    TQVXFieldDefs shown;
    // Positions in the table's list: 2 is C and 0 is A. TableFieldNo keeps this position, so a
    // shown field can be matched to its table field although the order differs.
    for (int32_t t : {2, 0}) {
        TQVXFieldDef* f = shown.AddFieldDef();
        f->Assign(*table.GetFieldDef(t));
        f->TableFieldNo = t;
    }
    TQVXAdvFieldDefs back;
    FieldDefsToAdvFieldDefs(shown, table, constraints, back);
    // B's constraints must be passed over without an error, because B is a field of the table even
    // though it is not shown.
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetItem(0)->Name, "C");
    EXPECT_TRUE(back.GetItem(0)->Required);
    EXPECT_TRUE(back.GetItem(1)->Required);

    TFieldDefs framework;
    FieldDefsToDataSetFieldDefs(table, constraints, framework);
    // The framework side has no constraints of its own here, so NOT NULL arrives as the field's
    // Required flag.
    EXPECT_TRUE(framework.Find("B").Required);

    // A constraint whose column the table does not have.
    const struct {
        uint8_t kind;
        // The code depends on the kind of constraint, while the message text is the same for both.
        int32_t code;
    } missing[] = {{kConstraintNotNull, 30032}, {kConstraintCheck, 30031}};
    for (const auto& m : missing) {
        TQVXConstraintDefs broken;
        auto* refs = dynamic_cast<TQVXConstraintReferences*>(broken.AddByType(m.kind));
        // TakeConstraints numbered the fields 100 to 102, so no field has the ID 77.
        refs->TargetID = 77;
        std::string message;
        EXPECT_EQ(
            NativeErrorOf([&] { FieldDefsToAdvFieldDefs(shown, table, broken, back); }, &message),
            m.code);
        EXPECT_EQ(message, "Field #77 not found - Native error: " + std::to_string(m.code));
    }
    TQVXConstraintDefs odd;
    // The object is still a CHECK but its type value says 6, and the converter answers with a
    // refusal instead of skipping it.
    odd.AddCheck()->ConstraintType = 6;
    EXPECT_EQ(NativeErrorOf([&] { FieldDefsToAdvFieldDefs(shown, table, odd, back); }), 30039);
}

TEST(DefinitionConvertersTest, SkippingConstraintsStillClearsThem) {
    TQVXAdvFieldDefs adv;
    TQVXAdvFieldDef& d = *adv.Add();
    d.Name = "A";
    d.DataType = 7;
    d.Required = true;
    d.MinValue.SetAsInteger(1);
    TQVXIndexDefs indexes;
    TQVXIndexDef& pk = *indexes.AddIndexDef();
    pk.Name = "PK";
    pk.Primary = true;
    // An ID set by hand, so that the key constraint can be seen to take its TargetID from the
    // index.
    pk.ObjectID = 9;
    pk.SetColumnCount(1);
    pk.GetColumn(0).FieldName = "A";
    TQVXIndexDef& uq = *indexes.AddIndexDef();
    uq.Name = "UQ";
    uq.Unique = true;
    uq.SetColumnCount(1);
    uq.GetColumn(0).FieldName = "A";
    TQVXIndexDef& plain = *indexes.AddIndexDef();
    plain.Name = "I";
    plain.SetColumnCount(1);
    plain.GetColumn(0).FieldName = "A";

    TQVXFieldDefs engine;
    TQVXConstraintDefs constraints;
    // The field constraints come first, then one key constraint for each primary or unique index
    // in list order. The plain index gives none, which makes four in all.
    AdvFieldDefsToFieldDefs(adv, engine, indexes, false, constraints);
    std::vector<uint8_t> kinds;
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
        kinds.push_back(constraints.GetConstraintDef(i)->ConstraintType);
    EXPECT_EQ(kinds, (std::vector<uint8_t>{kConstraintNotNull, kConstraintCheck, kConstraintPrimary,
                                           kConstraintUnique}));
    // Position 2 is the primary key, after A's NOT NULL and CHECK.
    const auto& key =
        static_cast<const TQVXConstraintDefPrimary&>(*constraints.GetConstraintDef(2));
    EXPECT_EQ(key.Name, "PK");
    EXPECT_EQ(key.TargetName, "PK");
    EXPECT_EQ(key.TargetID, 9);
    ASSERT_EQ(key.Columns.size(), 1u);
    EXPECT_EQ(key.Columns[0].Name, "A");
    // An index that is neither primary nor unique implies no constraint, so callers have to expect
    // a null result.
    EXPECT_EQ(AddKeyConstraintFromIndexDef(plain, constraints), nullptr);

    // The list still holds the four constraints of the first call. Skipping must empty it, and the
    // engine list is rebuilt as well, so it has one field and not two.
    AdvFieldDefsToFieldDefs(adv, engine, indexes, true, constraints);
    EXPECT_EQ(constraints.GetCount(), 0);
    EXPECT_EQ(engine.GetCount(), 1);
}

// A framework index, the engine columns it gives (name, then D and/or C for
// descending and case-insensitive), and what comes back to the framework.
struct IndexCase {
    const char* fields;
    TIndexOptions options;
    // Limits the descending option to the named columns; when it is empty, ixDescending covers
    // every column of the index.
    const char* descFields;
    const char* caseInsFields;
    std::vector<std::string> columns;
    // Only primary and unique can return as options, since the engine keeps direction and case
    // sensitivity for each column; those return as the field lists below.
    TIndexOptions backOptions;
    const char* backFields;
    const char* backDesc;
    const char* backCaseIns;
};

// Writes a column as its name and flags, such as "B D" for a descending B, so that a whole index
// compares as a list of strings.
std::string Column(const TQVXIndexColumn& c) {
    return c.FieldName + (c.Descending ? " D" : "") + (c.CaseInsensitive ? " C" : "");
}

TEST(DefinitionConvertersTest, IndexOptionsCrossToTheEngineAndBack) {
    // For "A;B", ixDescending alone makes both columns descend; with "b" in the descending list
    // only B does, the name matching in any letter case. A list also works without its option, as
    // the row with no options and "B" shows. Case-insensitivity follows the same rules.
    const IndexCase cases[] = {
        {"A", {}, "", "", {"A"}, {}, "A", "", ""},
        {"A;B", {ixPrimary}, "", "", {"A", "B"}, {ixPrimary}, "A;B", "", ""},
        {"A,B", {ixUnique}, "", "", {"A", "B"}, {ixUnique}, "A;B", "", ""},
        {"A;B", {ixPrimary, ixUnique}, "", "", {"A", "B"}, {ixPrimary, ixUnique}, "A;B", "", ""},
        {"A;B", {ixDescending}, "", "", {"A D", "B D"}, {}, "A;B", "A;B", ""},
        {"A;B", {ixDescending}, "b", "", {"A", "B D"}, {}, "A;B", "B", ""},
        {"A;B", {}, "B", "", {"A", "B D"}, {}, "A;B", "B", ""},
        {"A;B", {ixCaseInsensitive}, "", "", {"A C", "B C"}, {}, "A;B", "", "A;B"},
        {"A;B", {ixCaseInsensitive}, "", "A", {"A C", "B"}, {}, "A;B", "", "A"},
        {"A; B",
         {ixUnique, ixDescending, ixCaseInsensitive},
         "A",
         "B",
         {"A D", "B C"},
         {ixUnique},
         "A;B",
         "A",
         "B"},
    };
    TFieldDefs fields;
    fields.Add("A", ftInteger);
    TQVXAdvFieldDefs adv;
    adv.Add()->Name = "B";  // a field known only to the advanced list
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " desc " + c.descFields + " ci " + c.caseInsFields +
                     " options " + std::to_string(c.options.Bits()));
        TIndexDefs framework;
        TIndexDef& def = framework.Add("IX", c.fields, c.options);
        def.DescFields = c.descFields;
        def.CaseInsFields = c.caseInsFields;
        TQVXIndexDefs engine;
        IndexDefsToEngineIndexDefs(framework, engine, fields, adv);
        // Fatal on a mismatch, because the only index is read by position next.
        ASSERT_EQ(engine.GetCount(), 1);
        const TQVXIndexDef& index = *engine.GetIndexDef(0);
        EXPECT_EQ(index.Name, "IX");
        EXPECT_EQ(index.Primary, c.options.Contains(ixPrimary));
        EXPECT_EQ(index.Unique, c.options.Contains(ixUnique));
        std::vector<std::string> columns;
        for (int32_t i = 0; i < index.GetColumnCount(); ++i)
            columns.push_back(Column(index.GetColumn(i)));
        EXPECT_EQ(columns, c.columns);

        TIndexDefs back;
        EngineIndexDefsToIndexDefs(engine, back);
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(back[0].Name(), "IX");
        // Field lists come back joined with semicolons whatever separated them before: "A,B" and
        // "A; B" both return as "A;B".
        EXPECT_EQ(back[0].Fields, c.backFields);
        EXPECT_EQ(back[0].Options, c.backOptions);
        EXPECT_EQ(back[0].DescFields, c.backDesc);
        EXPECT_EQ(back[0].CaseInsFields, c.backCaseIns);
    }
}

TEST(DefinitionConvertersTest, IndexDefinitionsNameTheirRefusals) {
    TFieldDefs fields;
    fields.Add("A", ftInteger);
    TQVXAdvFieldDefs adv;
    TQVXIndexDef index;
    // A field list that is empty as a whole has its own code, 20049, while an empty name inside
    // one is looked up and refused with 20050. The trailing separator of "A;" adds no name, so
    // that row succeeds: code 0 and a message that was never written.
    const struct {
        const char* name;
        const char* fields;
        int32_t code;
        const char* message;
    } cases[] = {
        {"", "A", 20048, "Invalid index name '' - Native error: 20048"},
        {"IX", "", 20049, "Cannot find index field '' - Native error: 20049"},
        {"IX", "A;Nope", 20050, "Cannot find index field 'Nope' - Native error: 20050"},
        {"IX", "A;", 0, ""},
        {"IX", "A;;A", 20050, "Cannot find index field '' - Native error: 20050"},
    };
    // The same index object is filled again for every row, including after a refusal.
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(
            NativeErrorOf([&] { BuildIndexDef(index, c.name, c.fields, adv, fields, "", "", 0); },
                          &message),
            c.code)
            << c.fields;
        EXPECT_EQ(message, c.message);
    }
}

// Three match types, five delete actions and five update actions make 75 keys, each with its own
// combination.
TEST(DefinitionConvertersTest, EveryForeignKeyMatchAndActionRoundTrips) {
    TQVXForeignKeyDefs keys;
    for (uint8_t match = 0; match <= 2; ++match)
        for (uint8_t onDelete = 0; onDelete <= 4; ++onDelete)
            for (uint8_t onUpdate = 0; onUpdate <= 4; ++onUpdate) {
                TQVXForeignKeyDef& k = *keys.Add();
                // Numbers the keys by their position in the list: match 1, delete 2 and update 3
                // give 25 + 10 + 3 = FK38.
                k.Name = "FK" + std::to_string(match * 25 + onDelete * 5 + onUpdate);
                k.MatchType = match;
                k.DeleteAction = onDelete;
                k.UpdateAction = onUpdate;
                k.ReferencedTable = "Parent";
                // Odd update actions get two columns, so keys with one and with several columns
                // are both covered.
                k.Columns = onUpdate % 2 ? "A, B" : "A";
            }
    TQVXConstraintDefs constraints;
    // This constraint and the foreign key action added below enclose the keys. The way back must
    // skip both, and the keys must be appended after what the list already holds, so the first key
    // is at position 1.
    constraints.AddNotNull()->TargetName = "A";
    ForeignKeyDefsToConstraints(keys, constraints);
    constraints.AddForeignKeyAction()->Name = "FromChild";
    ASSERT_EQ(constraints.GetCount(), keys.GetCount() + 2);
    const auto& first =
        static_cast<const TQVXConstraintDefForeignKey&>(*constraints.GetConstraintDef(1));
    // The definitions hold names only, so the IDs of the constraint and its columns stay at -1
    // until something resolves them.
    EXPECT_EQ(first.ObjectID, -1);
    ASSERT_EQ(first.Columns.size(), 1u);
    EXPECT_EQ(first.Columns[0].FieldID, -1);

    TQVXForeignKeyDefs back;
    ConstraintsToForeignKeyDefs(constraints, back);
    ASSERT_EQ(back.GetCount(), keys.GetCount());
    for (int32_t i = 0; i < keys.GetCount(); ++i) {
        const TQVXForeignKeyDef& a = *keys.GetItem(i);
        const TQVXForeignKeyDef& b = *back.GetItem(i);
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.MatchType, a.MatchType);
        EXPECT_EQ(b.DeleteAction, a.DeleteAction);
        EXPECT_EQ(b.UpdateAction, a.UpdateAction);
        EXPECT_EQ(b.ReferencedTable, "Parent");
        // The comma and blank of "A, B" are not kept; several columns return joined with a
        // semicolon.
        EXPECT_EQ(b.Columns, a.UpdateAction % 2 ? "A;B" : "A");
    }

    // The old name matches in any letter case, so "Parent" is renamed when asked for as "PARENT".
    RenameReferencedTable("PARENT", "Elders", back);
    EXPECT_EQ(back.GetItem(0)->ReferencedTable, "Elders");
    EXPECT_EQ(back.IndexOf("fk3"), 3);
    EXPECT_EQ(back.Find("nope"), nullptr);
    // This list answers a position outside its range with null, on both sides, whereas the
    // advanced field list raises EListError.
    EXPECT_EQ(back.GetItem(-1), nullptr);
    EXPECT_EQ(back.GetItem(back.GetCount()), nullptr);

    // Named but without columns: the refusal has to report both the key and the referenced table.
    TQVXForeignKeyDef empty;
    empty.Name = "FK";
    empty.ReferencedTable = "Parent";
    TQVXConstraintDefForeignKey constraint;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { ForeignKeyDefToConstraint(empty, constraint); }, &message),
              11418);
    EXPECT_EQ(message,
              "Error - no columns specified in foreign key definition, key name = FK, reference "
              "table name = Parent - Native error: 11418");
}

TEST(DefinitionConvertersTest, TheComponentListsOwnAndCopyTheirItems) {
    TQVXAdvFieldDefs list;
    TQVXAdvFieldDef& d = *list.Add();
    EXPECT_EQ(d.AutoincIncrement, 1);
    EXPECT_EQ(d.AutoincInitialValue, 0);
    EXPECT_EQ(d.AutoincMinValue, 0);
    // The largest signed 64-bit value, so by default the counter has no lower limit than its own
    // type.
    EXPECT_EQ(d.AutoincMaxValue, 9223372036854775807LL);
    EXPECT_FALSE(d.AutoincCycled);
    EXPECT_EQ(d.BlobBlockSize, 102400);
    EXPECT_TRUE(d.DefaultValue.IsNull());
    d.Name = "Name";
    d.DataType = 7;
    d.DefaultValue.SetAsString("x");
    EXPECT_FALSE(list.HasVarcharField());

    TQVXAdvFieldDefs copy;
    copy.Assign(list);
    // Changing the original after Assign must not reach the copy, which shows that the values are
    // copied and not shared.
    d.DefaultValue.SetAsString("changed");
    EXPECT_EQ(copy.Find("NAME")->DefaultValue.GetAsString(), "x");
    // Type 7 is an integer and 4 a variable-length string, so this one change turns the answer of
    // HasVarcharField around.
    copy.GetItem(0)->DataType = 4;
    EXPECT_TRUE(copy.HasVarcharField());

    std::string message;
    // Deleting a name that is not there raises an error, whereas Find answers the same name with
    // null.
    EXPECT_EQ(NativeErrorOf([&] { copy.Delete("Other"); }, &message), 30349);
    EXPECT_EQ(message, "Field 'Other' not found - Native error: 30349");
    EXPECT_EQ(copy.Find("Other"), nullptr);
    copy.Delete("nAmE");
    EXPECT_EQ(copy.GetCount(), 0);
    // The delete left the list empty, so even position 0 is out of range.
    EXPECT_THROW(copy.GetItem(0), EListError);

    TQVXForeignKeyDefs keys;
    TQVXForeignKeyDef& k = *keys.Add();
    k.Name = "FK";
    k.MatchType = 2;
    k.Columns = "A";
    TQVXForeignKeyDefs keysCopy;
    keysCopy.Assign(keys);
    // The same check for foreign keys: the copy keeps the columns it had when it was assigned.
    k.Columns = "B";
    EXPECT_EQ(keysCopy.Find("fk")->Columns, "A");
    EXPECT_EQ(keysCopy.Find("fk")->MatchType, 2);
}

}  // namespace
}  // namespace qvx::testing
