// Field data of the dataset component: the framework's native forms against
// the engine's stored forms, calculated fields, BLOB fields through the
// component stream, the field values of the SQL processor's interface, and
// the provider's SQL text.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <optional>

#include "engine/access/tests/dataset_component_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;

// Every dataset test works on ds_, the fixture's dataset, and runs once for each table kind.
// Values go in through field objects while a record is being inserted or edited, are posted, and
// are mostly read back after Close and Open, so the checks see what was stored rather than what
// was typed into a buffer. Some tests then read the same record through the cursor or through
// TQVXVariant values, which must agree with the field objects. Steps that edit a posted record are
// left out for temporary tables. The SQL text test needs no dataset.
class DataSetFieldsTest : public DataSetTest {};

TEST_P(DataSetFieldsTest, ValuesKeepTheirFormsThroughTheEngine) {
    ds_->Open();
    const TDateTime born = EncodeDate(1987, 6, 5);
    const TDateTime seen = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
    ds_->Append();
    ds_->FieldByName("ID").SetAsInteger(1);
    ds_->FieldByName("NAME").SetAsString("Zoë");
    ds_->FieldByName("CITY").SetAsWideString(u"Zürich \u4e2d");
    ds_->FieldByName("SCORE").SetAsFloat(0.1);
    ds_->FieldByName("SMALL").SetAsInteger(-100);
    ds_->FieldByName("BORN").SetAsDateTime(born);
    ds_->FieldByName("SEEN").SetAsDateTime(seen);
    // The cast is unchecked: it holds only while STAMP is created as a TSQLTimeStampField. The
    // same goes for the TBlobField casts further down.
    static_cast<TSQLTimeStampField&>(ds_->FieldByName("STAMP"))
        .SetAsSQLTimeStamp({2001, 2, 3, 4, 5, 6, 789});
    ds_->Post();
    ds_->Close();
    ds_->Open();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Zoë");
    EXPECT_EQ(ds_->FieldByName("CITY").AsWideString(), u"Zürich \u4e2d");
    // A single is stored from the value's 15-digit text: the nearest single to 0.1.
    EXPECT_EQ(ds_->FieldByName("SCORE").AsFloat(), static_cast<double>(0.1f));
    EXPECT_EQ(ds_->FieldByName("SMALL").AsInteger(), -100);
    EXPECT_EQ(ds_->FieldByName("BORN").AsDateTime(), born);
    // The tolerance is in days: 1e-9 day is about 0.09 ms, so a lost millisecond of the 250 would
    // still fail. BORN is a whole day and is compared exactly.
    EXPECT_NEAR(ds_->FieldByName("SEEN").AsDateTime(), seen, 1e-9);
    EXPECT_EQ(static_cast<TSQLTimeStampField&>(ds_->FieldByName("STAMP")).AsSQLTimeStamp(),
              (TSQLTimeStamp{2001, 2, 3, 4, 5, 6, 789}));
    // N was never assigned, so it must be stored as null and not as 0.
    EXPECT_TRUE(ds_->FieldByName("N").IsNull());
    // The engine reads the same values (table field order).
    TQVXVariant v;
    // The cursor takes field values from CurrentRecordBuffer, so it has to point at the dataset's
    // active record first. The numbers below are positions in the table: 5 is SMALL, 4 SCORE, 6
    // BORN, 7 SEEN and 10 STAMP. Reordering the table's fields breaks them.
    ds_->Cursor()->CurrentRecordBuffer = ds_->ActiveBuffer();
    ds_->Cursor()->GetFieldValue(v, 5, true, true);
    EXPECT_EQ(v.GetAsInteger(), -100);
    ds_->Cursor()->GetFieldValue(v, 4, true, true);
    EXPECT_EQ(v.GetAsSingle(), 0.1f);
    ds_->Cursor()->GetFieldValue(v, 6, true, true);
    EXPECT_EQ(v.GetAsDate(), born);
    ds_->Cursor()->GetFieldValue(v, 7, true, true);
    EXPECT_NEAR(v.GetAsDateTime(), seen, 1e-9);
    ds_->Cursor()->GetFieldValue(v, 10, true, true);
    EXPECT_NEAR(v.GetAsDateTime(), EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 789), 1e-9);
    // Writing null clears a field.
    if (Temporary()) return;
    ds_->Edit();
    ds_->FieldByName("CITY").Clear();
    ds_->FieldByName("SMALL").Clear();
    ds_->Post();
    EXPECT_TRUE(ds_->FieldByName("CITY").IsNull());
    EXPECT_TRUE(ds_->FieldByName("SMALL").IsNull());
}

TEST_P(DataSetFieldsTest, CalculatedFieldsLiveBehindTheRecordImage) {
    ds_->FieldDefs().Update();
    // The table's own fields are created by hand next to the calculated one, before the dataset
    // opens. OnCalcFields needs ID, and a dataset that already has fields does not add the others
    // itself.
    for (int i = 0; i < ds_->FieldDefs().Count(); ++i) ds_->FieldDefs()[i].CreateField(ds_, ds_);
    auto* doubled = new TIntegerField(ds_);
    doubled->SetFieldName("DOUBLED");
    doubled->SetFieldKind(fkCalculated);
    doubled->SetDataSet(ds_);
    ds_->OnCalcFields = [](TDataSet& ds) {
        ds.FieldByName("DOUBLED").SetAsInteger(ds.FieldByName("ID").AsInteger() * 2);
    };
    ds_->IndexName = "PK";
    // The records go in as 3, 1, 2, so the result 2, 4, 6 also shows that each value was
    // calculated for its own record in key order.
    Fill({{3, "c", 3}, {1, "a", 1}, {2, "b", 2}});
    EXPECT_FALSE(ds_->DefaultFields());
    EXPECT_EQ(ds_->CalcFieldsSize(), doubled->DataSize() + 1);
    // The calculated area follows the stored record in the same buffer. A buffer sized by
    // GetRecordSize alone would have no room for DOUBLED.
    EXPECT_EQ(ds_->Cursor()->RecordBufferSize, ds_->GetRecordSize() + ds_->CalcFieldsSize());
    std::vector<int32_t> values;
    for (ds_->First(); !ds_->Eof(); ds_->Next()) values.push_back(doubled->AsInteger());
    EXPECT_THAT(values, ElementsAre(2, 4, 6));
    EXPECT_EQ(ds_->Lookup("ID", Variant(int32_t{3}), "DOUBLED"), Variant(int32_t{6}));
    // The dataset is browsing here. The same assignment succeeds inside OnCalcFields.
    EXPECT_EQ(EngineErrorOf([&] { doubled->SetAsInteger(1); }), 10007)
        << "only while calculating or editing";
}

// A lookup field of one dataset reads another dataset on the same table
// through Lookup, which never moves that dataset.
TEST_P(DataSetFieldsTest, LookupFieldsReadAnotherDataSetWithoutMovingIt) {
    ds_->IndexName = "PK";
    // N holds the ID of the record's boss: "cy" has N 2, which leads to ID 2 and the name "ann".
    // "boss" has a null N and so gets an empty name.
    Fill({{1, "boss", std::nullopt}, {2, "ann", 1}, {3, "bob", 1}, {4, "cy", 2}});
    // Parks the dataset on ID 4. The lookups find IDs 1 and 2, so one that moved it would show in
    // the last check.
    ds_->Last();
    TestDataSet* staff = NewDataSet("Staff");
    staff->IndexName = "PK";
    staff->FieldDefs().Update();
    for (int i = 0; i < staff->FieldDefs().Count(); ++i)
        staff->FieldDefs()[i].CreateField(staff, staff);
    auto* bossName = new TStringField(staff);
    bossName->SetFieldName("BOSSNAME");
    bossName->SetSize(20);
    bossName->SetFieldKind(fkLookup);
    bossName->LookupDataSet = ds_;
    bossName->KeyFields = "N";
    bossName->LookupKeyFields = "ID";
    bossName->LookupResultField = "NAME";
    bossName->SetDataSet(staff);
    staff->Open();
    std::vector<std::string> bosses;
    for (staff->First(); !staff->Eof(); staff->Next()) bosses.push_back(bossName->AsString());
    EXPECT_THAT(bosses, ElementsAre("", "boss", "boss", "ann"));
    EXPECT_EQ(CurrentID(), 4) << "the looked-up dataset stays where it was";
}

TEST_P(DataSetFieldsTest, BlobFieldsGoThroughTheComponentStream) {
    ds_->Open();
    // Zero bytes at the start and inside would cut the value short if it were handled as a
    // terminated string.
    const std::vector<uint8_t> photo = {0, 1, 2, 250, 251, 0, 7};
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(1);
    {
        // The inner block destroys the stream before the field is checked and the record posted.
        std::unique_ptr<TStream> stream =
            ds_->CreateBlobStream(&ds_->FieldByName("PHOTO"), bmWrite);
        stream->WriteBuffer(photo.data(), static_cast<int32_t>(photo.size()));
    }
    EXPECT_TRUE(static_cast<TBlobField&>(ds_->FieldByName("PHOTO")).Modified);
    // The value is 5003 bytes long, and its different ending reveals a lost tail.
    ds_->FieldByName("NOTE").SetAsString(std::string(5000, 'n') + "end");
    ds_->Post();
    ds_->Close();
    ds_->Open();
    auto& blob = static_cast<TBlobField&>(ds_->FieldByName("PHOTO"));
    EXPECT_EQ(blob.AsBytes(), photo);
    EXPECT_EQ(ds_->FieldByName("NOTE").AsString(), std::string(5000, 'n') + "end");
    // Reading in browse state works and sends no field change.
    int changes = 0;
    blob.OnChange = [&](TField&) { ++changes; };
    {
        std::unique_ptr<TStream> stream = ds_->CreateBlobStream(&blob, bmRead);
        EXPECT_EQ(stream->Size(), static_cast<int64_t>(photo.size()));
        std::vector<uint8_t> read(photo.size());
        stream->ReadBuffer(read.data(), static_cast<int32_t>(read.size()));
        EXPECT_EQ(read, photo);
    }
    EXPECT_EQ(changes, 0);
    // The SQL processor's interface reads the whole value, and writes one.
    TQVXVariant value;
    ds_->GetFieldValue(value, 9, true, false);
    // Must stop the test on a mismatch, because the next statement reads DataSize bytes from Data.
    ASSERT_EQ(value.DataSize, static_cast<int32_t>(photo.size()));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(value.Data),
                                   static_cast<uint8_t*>(value.Data) + value.DataSize),
              photo);
    if (Temporary()) return;
    ds_->Edit();
    {
        std::unique_ptr<TStream> stream = ds_->CreateBlobStream(&blob, bmReadWrite);
        // A bmReadWrite stream holds the existing value, so the byte is appended: 7 bytes become
        // 8. Without the seek it would overwrite the first byte.
        stream->Seek(0, soEnd);
        const uint8_t more = 9;
        stream->WriteBuffer(&more, 1);
    }
    EXPECT_EQ(changes, 1) << "a written stream sends one field change";
    TQVXVariant memo;
    memo.SetAsString("memo text");
    ds_->SetFieldValue(memo, 8, false);
    ds_->Post();
    std::vector<uint8_t> expected = photo;
    expected.push_back(9);
    EXPECT_EQ(blob.AsBytes(), expected);
    EXPECT_EQ(ds_->FieldByName("NOTE").AsString(), "memo text");
}

// An edited record's BLOB takes exactly the value written last: cleared or
// written empty it is null, written shorter it holds the shorter bytes only,
// as read back once the dataset opened again.
TEST_P(DataSetFieldsTest, AnEditedBlobKeepsExactlyTheValueWrittenLastClearedIsNull) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    // Far longer than the replacement, so bytes left over from the old value would show up in the
    // comparison.
    const std::vector<uint8_t> longValue(3000, 0xAB);
    const std::vector<uint8_t> shortValue = {1, 2, 3};
    using Write = std::function<void(TBlobField&)>;
    const struct {
        const char* Name;
        Write Change;
        std::optional<std::vector<uint8_t>> Stored;  // nullopt: null
    } cases[] = {
        {"Clear", [](TBlobField& f) { f.Clear(); }, std::nullopt},
        {"empty bytes", [](TBlobField& f) { f.SetAsBytes({}); }, std::nullopt},
        {"write stream with nothing written",
         [&](TBlobField& f) { ds_->CreateBlobStream(&f, bmWrite); }, std::nullopt},
        {"shorter bytes", [&](TBlobField& f) { f.SetAsBytes(shortValue); }, shortValue},
    };
    ds_->Open();
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ds_->Append();
        ds_->FieldByName("ID").SetAsInteger(++id);
        static_cast<TBlobField&>(ds_->FieldByName("PHOTO")).SetAsBytes(longValue);
        ds_->FieldByName("NOTE").SetAsString(std::string(2000, 'n'));
        // Posting before the edit makes each change replace a stored value, not one still pending
        // in a new record.
        ds_->Post();
        ds_->Edit();
        c.Change(static_cast<TBlobField&>(ds_->FieldByName("PHOTO")));
        ds_->Post();
    }
    ds_->Close();
    ds_->Open();
    // The cases are walked in the same order as before, so counting from 1 again pairs each case
    // with its record.
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(ds_->Locate("ID", Variant(++id), TLocateOptions{}));
        auto& photo = static_cast<TBlobField&>(ds_->FieldByName("PHOTO"));
        // A null BLOB also reads as empty bytes, so only this check tells null from an empty
        // value.
        EXPECT_EQ(photo.IsNull(), !c.Stored.has_value());
        EXPECT_EQ(photo.AsBytes(), c.Stored.value_or(std::vector<uint8_t>{}));
        // NOTE was not touched by the edit and must survive the change to the BLOB beside it.
        EXPECT_EQ(ds_->FieldByName("NOTE").AsString(), std::string(2000, 'n'));
    }
}

// The doubled quote in 'a''b' becomes a single one once the text stands in double quotes, and the
// parameter :id passes through unchanged.
TEST(DataSetProviderSQL, NamesBetweenAtMarksBecomeBracketedAndCommandsEndWithASemicolon) {
    EXPECT_EQ(TQVXDataSet::ConvertProviderSQL(
                  "select * from @ People @ where NAME = 'a''b' and ID = :id"),
              "select * from [People] where NAME = \"a'b\" and ID = :id ;\r\n");
    // A name already in brackets keeps its space, the dot in 1.5 splits nothing, and the last
    // command gets its semicolon although the input has none.
    EXPECT_EQ(TQVXDataSet::ConvertProviderSQL("delete from [T x]; update T set N = 1.5"),
              "delete from [T x] ;\r\nupdate T set N = 1.5 ;\r\n");
}

// Without this the TEST_P bodies have no parameter to run with. The plain TEST above is
// independent of it and runs once.
INSTANTIATE_TEST_SUITE_P(Tables, DataSetFieldsTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
