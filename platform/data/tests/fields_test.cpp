// Fields over a dataset: typed values through the record buffer with their
// native forms, text forms and refusals, calculated and lookup fields in the
// calculated-field area, OnValidate, filters, bookmarks, InsertRecord and
// AppendRecord, and opening deferred while loading.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// Builds a new table on each call, so no test sees another's rows. The column order matters: the
// tests read Offsets[3] as Day and Offsets[4] as Relay. The true after Id's size marks that column
// as required.
std::shared_ptr<MemTable> Mixed() {
    return std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true},
                                                             {"Name", ftString, 6},
                                                             {"Mark", ftFloat},
                                                             {"Day", ftDate},
                                                             {"Relay", ftBoolean}});
}

// Turns a throw into its text, so that a refusal can be compared as a plain string. When op does
// not throw, the result is "no error" and the comparison fails readably. An exception not derived
// from std::exception passes through to the caller.
std::string Error(const std::function<void()>& op) {
    try {
        op();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(Fields, DefaultFieldsFollowTheDefinitions) {
    TComponent owner(nullptr);
    auto* ds = new TestDataSet(&owner, Mixed());
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 5);
    EXPECT_EQ(ds->Fields()[0]->ClassName(), "TIntegerField");
    EXPECT_EQ(ds->Fields()[1]->ClassName(), "TStringField");
    EXPECT_EQ(ds->Fields()[2]->ClassName(), "TFloatField");
    EXPECT_EQ(ds->Fields()[3]->ClassName(), "TDateField");
    EXPECT_EQ(ds->Fields()[4]->ClassName(), "TBooleanField");
    // The lower-case "id" finds "Id": field lookup ignores case. Required comes from the column
    // definition.
    EXPECT_TRUE(ds->FieldByName("id").Required);
    EXPECT_EQ(ds->FieldByName("Name").Size(), 6);
    // Field numbers count from 1 while Fields() counts from 0, so Day is index 3 and number 4.
    EXPECT_EQ(ds->FieldByName("Day").FieldNo(), 4);
    EXPECT_TRUE(ds->DefaultFields());
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
}

TEST(Fields, ValuesRoundTripThroughTheRecordBufferInTheirNativeForms) {
    TComponent owner(nullptr);
    auto table = Mixed();
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    ds->Append();
    ds->FieldByName("Id").SetAsString("7");
    ds->FieldByName("Name").SetAsString("Tamsel Orvin");  // cut to 6
    ds->FieldByName("Mark").SetAsString("10.25");
    ds->FieldByName("Day").SetAsDateTime(EncodeDate(2004, 8, 13));
    ds->FieldByName("Relay").SetAsString("t");
    ds->Post();
    // The stored bytes are examined directly, past the field getters, so a setter and a getter
    // that share one mistake cannot hide it. Rows are found by their Id, here 7.
    const std::vector<uint8_t>& image = table->Rows.at(7);
    int32_t days;
    // The image is a plain byte vector and the offset may be unaligned for an int32_t, so the
    // value is copied out rather than read through a cast pointer.
    std::memcpy(&days, image.data() + table->Offsets[3], 4);
    EXPECT_EQ(days, DayNumberOf(2004, 8, 13));  // the native date is the day number
    uint16_t relay;
    std::memcpy(&relay, image.data() + table->Offsets[4], 2);
    // True is stored with all sixteen bits set, not as 1. Code that compares the raw word with 1
    // would take it for something else.
    EXPECT_EQ(relay, 0xFFFF);
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "Tamsel");
    EXPECT_EQ(ds->FieldByName("Mark").AsFloat(), 10.25);
    EXPECT_EQ(ds->FieldByName("Mark").AsString(), "10.25");
    EXPECT_EQ(ds->FieldByName("Day").AsString(), "2004-08-13");
    EXPECT_EQ(ds->FieldByName("Day").Value(), Variant::OfDate(EncodeDate(2004, 8, 13)));
    EXPECT_EQ(ds->FieldByName("Relay").AsString(), "True");
    EXPECT_EQ(ds->FieldByName("Id").Value(), Variant(int32_t{7}));
    EXPECT_EQ(ds->FieldByName("Mark").AsInteger(), 10);
    // Empty text clears; a cleared field reads as null, 0 and "".
    ds->Edit();
    ds->FieldByName("Mark").SetAsString("");
    EXPECT_TRUE(ds->FieldByName("Mark").IsNull());
    EXPECT_EQ(ds->FieldByName("Mark").AsFloat(), 0);
    EXPECT_TRUE(ds->FieldByName("Mark").Value().IsNull());
    // A null variant clears the field just as empty text does, and the date then reads as ""
    // rather than as day zero.
    ds->FieldByName("Day").SetValue(Variant::Null());
    EXPECT_EQ(ds->FieldByName("Day").AsString(), "");
    // Both clearings were made in the edit buffer only. Cancel drops it, so the posted 10.25 is
    // read again.
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("Mark").AsFloat(), 10.25);
}

// An integer field set from a float takes the nearest integer, halves to
// even, whether the float comes as a float or as a variant.
TEST(Fields, IntegerFieldsSetFromAFloatTakeTheNearestInteger) {
    TComponent owner(nullptr);
    auto table = std::make_shared<MemTable>(std::vector<ColumnDef>{
        {"Id", ftInteger, 0, true}, {"Small", ftSmallint}, {"Big", ftLargeint}, {"Count", ftWord}});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    ds->Append();
    ds->FieldByName("Id").SetAsInteger(1);
    // The set tells the rounding rules apart. Truncation would give 2 for 2.6, and halves away
    // from zero would give 3 for 2.5 and -3 for -2.5. The pair 2.5 to 2 and 3.5 to 4 leaves only
    // halves to even.
    const struct {
        double value;
        int64_t expected;
    } cases[] = {{2.6, 3}, {-2.6, -3}, {2.4, 2}, {-2.4, -2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}};
    for (const auto& c : cases) {
        for (const char* name : {"Id", "Small", "Big", "Count"}) {
            // Count is an unsigned word and cannot hold a negative value, so it skips those cases.
            // The name is wrapped in std::string because comparing the bare pointers would compare
            // addresses, not text.
            if (c.expected < 0 && std::string(name) == "Count") continue;
            SCOPED_TRACE(std::string(name) + " from " + std::to_string(c.value));
            TField& field = ds->FieldByName(name);
            field.SetAsFloat(c.value);
            // All four widths are read back as 64-bit integers, so that one expected column serves
            // them all.
            EXPECT_EQ(field.AsLargeInt(), c.expected);
            field.SetValue(Variant(c.value));
            EXPECT_EQ(field.AsLargeInt(), c.expected) << "as a variant";
        }
    }
    ds->Cancel();
}

TEST(Fields, RefusalsCarryTheFrameworksTexts) {
    TComponent owner(nullptr);
    auto* ds = new TestDataSet(&owner, Mixed());
    ds->Open();
    // Inserting first makes the fields writable, so the refusals below come from the values and
    // not from the dataset's state.
    ds->Append();
    EXPECT_EQ(Error([&] { ds->FieldByName("Id").SetAsString("12a"); }), "'12a' is not a valid integer value");
    EXPECT_EQ(Error([&] { ds->FieldByName("Mark").SetAsString("1,5"); }), "'1,5' is not a valid floating point value");
    // The boolean text names the field, while the two number texts above give only the rejected
    // input.
    EXPECT_EQ(Error([&] { ds->FieldByName("Relay").SetAsString("maybe"); }),
              "'maybe' is not a valid boolean value for field 'Relay'");
    // This refusal is raised by reading: a boolean has no date form, and the getter throws instead
    // of returning a default.
    EXPECT_EQ(Error([&] { ds->FieldByName("Relay").AsDateTime(); }), "Cannot access field 'Relay' as type DateTime");
    // MinValue and MaxValue belong to the integer field class, so the reference is cast down. The
    // cast holds because an ftInteger column gets a TIntegerField as its default field.
    auto& id = static_cast<TIntegerField&>(ds->FieldByName("Id"));
    id.MinValue = 1;
    id.MaxValue = 99;
    // The range is checked in the setter, before any Post: 100 is over the maximum of 99 and is
    // refused at once.
    EXPECT_EQ(Error([&] { id.SetAsInteger(100); }), "100 is not a valid value for field 'Id'. The allowed range is 1 to 99");
    ds->Cancel();
}

TEST(Fields, OnValidateSeesTheValueBeingWrittenAndCanRefuseIt) {
    TComponent owner(nullptr);
    auto table = Mixed();
    table->Put({1, "one", 1.0});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    std::vector<std::string> seen;
    // While the handler runs, reading the field gives the value on its way in, not the one in the
    // record buffer. Throwing from the handler is how it refuses: the exception leaves through
    // SetAsString and the write is dropped.
    ds->FieldByName("Name").OnValidate = [&](TField& f) {
        seen.push_back(f.AsString());
        if (f.AsString() == "bad") DatabaseError("refused");
    };
    ds->FieldByName("Day").OnValidate = [&](TField& f) { seen.push_back(f.AsString()); };
    ds->Edit();
    ds->FieldByName("Name").SetAsString("good");
    EXPECT_THROW(ds->FieldByName("Name").SetAsString("bad"), EDatabaseError);
    ds->FieldByName("Day").SetAsDateTime(EncodeDate(1999, 12, 31));
    // One entry for each write, in order. "bad" is among them because the handler records the
    // value before it throws.
    EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad", "1999-12-31"}));
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "good");  // the refused value never landed
    ds->Cancel();
}

TEST(Fields, CalculatedAndLookupFieldsLiveInTheCalculatedArea) {
    TComponent owner(nullptr);
    auto countries = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Code", ftInteger, 0, true}, {"Country", ftString, 30}});
    countries->Put({1, "GREECE"});
    countries->Put({2, "UNITED KINGDOM"});
    auto athletes = std::make_shared<MemTable>(
        std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Last", ftString, 20}, {"Country", ftInteger}});
    athletes->Put({10, "TAMSEL", 2});
    athletes->Put({11, "ORVIN", 1});
    // No country has code 9, so this athlete is the case of a lookup that finds nothing.
    athletes->Put({12, "NOBODY", 9});
    auto* lookupTable = new TestDataSet(&owner, countries);
    auto* ds = new TestDataSet(&owner, athletes);
    // Persistent fields: the data fields, a calculated one and a lookup cut to 10.
    for (auto [name, type] : std::vector<std::pair<const char*, TFieldType>>{{"Id", ftInteger}, {"Last", ftString}, {"Country", ftInteger}}) {
        // These fields are attached before Open, so the dataset uses them and creates no default
        // ones. Each binds to its column by field name, and the string size repeats the column's
        // 20.
        TField* f = CreateFieldOfType(type, &owner, name);
        if (type == ftString) f->SetSize(20);
        f->SetFieldName(name);
        f->SetDataSet(ds);
    }
    auto* label = new TStringField(&owner);
    label->SetSize(30);
    label->SetFieldName("Label");
    label->SetFieldKind(fkCalculated);
    label->SetDataSet(ds);
    auto* countryName = new TStringField(&owner);
    countryName->SetSize(10);
    countryName->SetFieldName("CountryName");
    countryName->SetFieldKind(fkLookup);
    // The lookup takes the row's Country, finds the record whose Code equals it in lookupTable,
    // and copies that record's Country. For athlete 10 the key is 2, the result "UNITED KINGDOM",
    // and the size of 10 cuts it to "UNITED KIN".
    countryName->LookupDataSet = lookupTable;
    countryName->KeyFields = "Country";
    countryName->LookupKeyFields = "Code";
    countryName->LookupResultField = "Country";
    countryName->SetDataSet(ds);
    // The handler runs in dsCalcFields, which is what lets it write to Label while the dataset is
    // only browsing. The same write from outside, at the end of this test, is refused.
    ds->OnCalcFields = [](TDataSet& d) {
        EXPECT_EQ(d.State(), dsCalcFields);
        d.FieldByName("Label").SetAsString(d.FieldByName("Last").AsString() + "/" + d.FieldByName("Id").AsString());
    };
    ds->Open();
    EXPECT_TRUE(lookupTable->Active());  // binding the lookup field opened its dataset
    EXPECT_FALSE(ds->DefaultFields());
    // A calculated field has no column behind it, hence no field number, and its offset counts
    // from the start of the calculated area instead of the record.
    EXPECT_EQ(label->FieldNo(), -1);
    EXPECT_EQ(label->Offset(), 0);
    EXPECT_EQ(countryName->Offset(), 32);  // after Label's has-value byte and 31 bytes
    // Each field takes a has-value byte, its characters and a terminator: 1 + 31 = 32 for Label
    // and 1 + 11 = 12 for CountryName, 44 bytes together.
    EXPECT_EQ(ds->CalcFieldsSize(), 32 + 1 + 11);
    EXPECT_EQ(label->AsString(), "TAMSEL/10");
    EXPECT_EQ(countryName->AsString(), "UNITED KIN");
    ds->Next();
    EXPECT_EQ(label->AsString(), "ORVIN/11");
    EXPECT_EQ(countryName->AsString(), "GREECE");
    ds->Next();
    EXPECT_TRUE(countryName->IsNull());
    // Editing a key field recalculates at once.
    ds->Edit();
    // The new key is not posted yet. Still, setting it from 9 to 1 runs the lookup again, so the
    // name goes from null to "GREECE" within the edit.
    ds->FieldByName("Country").SetAsInteger(1);
    EXPECT_EQ(countryName->AsString(), "GREECE");
    ds->FieldByName("Last").SetAsString("SOMEONE");
    EXPECT_EQ(label->AsString(), "SOMEONE/12");
    ds->Cancel();
    // Cancel restores the stored Last, and the label must be calculated again from it, or it would
    // still read "SOMEONE/12".
    EXPECT_EQ(label->AsString(), "NOBODY/12");
    EXPECT_THROW(label->SetAsString("x"), EDatabaseError);  // browse state
}

TEST(Fields, FilterSeesEachRecordInTheFilterState) {
    TComponent owner(nullptr);
    auto table = Mixed();
    for (int i = 1; i <= 6; ++i) table->Put({i, "n" + std::to_string(i)});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    // In dsFilter the field objects read the record under test, not the active one, so the handler
    // can use FieldByName as usual. Its answer goes back through accept.
    ds->SetOnFilterRecord([](TDataSet& d, bool& accept) {
        EXPECT_EQ(d.State(), dsFilter);
        accept = d.FieldByName("Id").AsInteger() % 2 == 0;
    });
    ds->SetFiltered(true);
    std::vector<int32_t> ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("Id").AsInteger());
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 6}));
    // The count follows the filter: three of the six rows have an even Id. Turning the filter off
    // brings back all six.
    EXPECT_EQ(ds->RecordCount(), 3);
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 6);
}

TEST(Fields, BookmarksReturnToTheSameRow) {
    TComponent owner(nullptr);
    auto table = Mixed();
    for (int i = 1; i <= 9; ++i) table->Put({i * 10, "n"});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    // Opening stands on the first row, 10, so four steps lead to 50.
    ds->MoveBy(4);
    TBookmark at50 = ds->GetBookmark();
    // A bookmark here is as long as the table's integer key, four bytes.
    ASSERT_EQ(at50.size(), 4u);
    ds->Last();
    TBookmark at90 = ds->GetBookmark();
    ds->GotoBookmark(at50);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 50);
    EXPECT_LT(ds->CompareBookmarks(at50.data(), at90.data()), 0);
    // A null bookmark sorts after a real one, and two nulls are equal. The order matters to code
    // that sorts or compares bookmarks that may be missing.
    EXPECT_EQ(ds->CompareBookmarks(nullptr, at90.data()), 1);
    EXPECT_EQ(ds->CompareBookmarks(at50.data(), nullptr), -1);
    EXPECT_EQ(ds->CompareBookmarks(nullptr, nullptr), 0);
    EXPECT_TRUE(ds->BookmarkValid(at90.data()));
    // The row is removed from the table without telling the dataset, so validity has to be decided
    // by the table and not by the records already buffered.
    table->Rows.erase(90);
    EXPECT_FALSE(ds->BookmarkValid(at90.data()));
    EXPECT_THROW(ds->GotoBookmark(at90), EDatabaseError);  // "Record not found"
    ds->Insert();
    EXPECT_TRUE(ds->GetBookmark().empty());  // an inserted record has none yet
    ds->Cancel();
}

TEST(Fields, BookmarkOfAnotherSizeIsRefusedBeforeItIsRead) {
    TComponent owner(nullptr);
    auto table = Mixed();
    table->Put({1, "a"});
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    // Two bytes are given where four are needed. The size must be checked first, since reading a
    // key out of them would run past the end.
    EXPECT_EQ(Error([&] { ds->GotoBookmark(TBookmark{1, 2}); }), "Invalid bookmark");
    ds->GotoBookmark(TBookmark{});  // none: nothing happens
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 1);
}

TEST(Fields, FreeingAFieldOfAnOpenDataSetClosesItFirst) {
    TComponent owner(nullptr);
    auto heats = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Heat", ftInteger, 0, true}});
    heats->Put({1});
    auto rows = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Heat", ftInteger}});
    rows->Put({10, 1});
    auto* master = new TestDataSet(&owner, heats);
    auto* heat = new TIntegerField(&owner);
    heat->SetFieldName("Heat");
    heat->SetDataSet(master);
    auto* source = new TDataSource(&owner);
    source->SetDataSet(master);
    auto* detail = new TestDataSet(&owner, rows);
    // Column numbers count from 0 here: 1 is Heat in the detail table, the column held to the
    // master's key.
    detail->MasterRangeColumn = 1;
    detail->MasterLink.SetFieldNames("Heat");
    detail->SetMasterSource(source);
    master->Open();
    detail->Open();
    // With the master open, the link has resolved the name "Heat" to a raw field pointer. That
    // pointer is what must not outlive the field.
    ASSERT_EQ(detail->MasterLink.Fields(), (std::vector<TField*>{heat}));
    // Closing has to come before the field goes: it makes the detail's link drop its pointers
    // while they still point to a live object.
    delete heat;
    EXPECT_FALSE(master->Active());
    EXPECT_TRUE(detail->MasterLink.Fields().empty());  // no pointer to the freed field is left
    EXPECT_EQ(master->FieldCount(), 0);
}

TEST(Fields, InsertRecordAndAppendRecordPostTheirValues) {
    TComponent owner(nullptr);
    auto table = Mixed();
    auto* ds = new TestDataSet(&owner, table);
    ds->Open();
    ds->AppendRecord({5, "five", 5.5});
    // Values are taken in field order, so the empty Variant holds Mark's place and lets the date
    // fall on Day. Trailing fields may be left out, as Relay is here.
    ds->InsertRecord({3, "three", Variant(), EncodeDate(2000, 1, 1)});
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 3);
    EXPECT_EQ(table->Rows.size(), 2u);
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_THROW(ds->AppendRecord({Variant::Null(), "x"}), EDatabaseError);  // Id required
    // A refused post does not throw the new record away. The dataset stays in dsInsert with the
    // values, and the caller must correct them or cancel.
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
}

TEST(Fields, ActiveSetWhileLoadingOpensInLoaded) {
    TComponent owner(nullptr);
    auto* ds = new TestDataSet(&owner, Mixed());
    // Loading is started on the owner and reaches the dataset it owns. SetActive(true) is then
    // only remembered, and EndLoading carries it out.
    owner.BeginLoading();
    ds->SetActive(true);
    EXPECT_FALSE(ds->Active());
    owner.EndLoading();
    EXPECT_TRUE(ds->Active());
}

}  // namespace
}  // namespace qvx::testing
