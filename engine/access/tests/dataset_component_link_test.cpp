// The dataset component with its database component and its cursor's
// table: disconnecting, refreshing after another dataset's change, index
// changes reaching the dataset, index switching, projection and the
// provider's transactions.
#include <gmock/gmock.h>

#include "engine/access/tests/dataset_component_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;

class DataSetLinkTest : public DataSetTest {
  protected:
    void RefreshAfterDeletes(int buffers);
};

TEST_P(DataSetLinkTest, DisconnectingTheDatabaseClosesTheDataSet) {
    Fill({{1, "a", 1}});
    ASSERT_EQ(database_->DataSets().size(), 1u);
    database_->SetConnected(false);
    EXPECT_FALSE(ds_->Active());
    EXPECT_EQ(ds_->Database(), nullptr);
    EXPECT_TRUE(database_->DataSets().empty());
    ds_->Open();  // connects it again
    EXPECT_TRUE(database_->Connected());
    EXPECT_EQ(ds_->RecordCount(), 1);
}

// A link held for another reason than the open cursor (a table operation)
// ends as well, so the dataset never points at a component that is gone.
TEST_P(DataSetLinkTest, DisconnectingEndsEveryLinkReason) {
    ds_->SetDBFlag(lrTableOperation, true);
    EXPECT_EQ(ds_->Database(), database_);
    EXPECT_EQ(database_->UseCount(), 2);
    database_->SetConnected(false);
    EXPECT_EQ(ds_->Database(), nullptr);
    EXPECT_TRUE(ds_->DBLinkReasons().Empty());
    ds_->SetDBFlag(lrTableOperation, false);  // the operation ends: nothing left to give back
    ds_->SetDBFlag(lrIndexDefs, true);
    EXPECT_EQ(ds_->Database(), database_);
    EXPECT_TRUE(database_->Connected());
    ds_->SetDBFlag(lrIndexDefs, false);
    EXPECT_EQ(ds_->Database(), nullptr);
}

TEST_P(DataSetLinkTest, AnUnknownSessionIsRefused) {
    ds_->SetSessionName("Nope");
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { ds_->Open(); }, &message), 20002);
    EXPECT_EQ(message, "Invalid session name 'Nope' - Native error: 20002");
    EXPECT_FALSE(ds_->Active());
}

// While its owner is still being loaded, a dataset whose database cannot be
// had stays closed without an error; once loaded, opening raises.
TEST_P(DataSetLinkTest, AMissingDatabaseIsSilentWhileTheOwnerIsBeingLoaded) {
    auto form = std::make_unique<TComponent>(nullptr);
    auto* nowhere = new TQVXDatabase(form.get());
    nowhere->SetDatabaseName("NOWHERE");
    nowhere->SetDatabaseFileName("/nonexistent-folder/nowhere.qvx");
    auto* ds = new TestDataSet(form.get());
    form->BeginLoading();
    ds->SetDatabaseName("NOWHERE");
    ds->SetActive(true);  // held until loaded
    EXPECT_NO_THROW(form->EndLoading());
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(EngineErrorOf([&] { ds->Open(); }), 11245);
}

TEST_P(DataSetLinkTest, ClosingInEditStateCancelsTheEdit) {
    Fill({{1, "a", 1}});
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(2);
    ds_->Close();
    ds_->Open();
    EXPECT_EQ(ds_->RecordCount(), 1);
}

// With one buffer and with a ring that a control shows.
TEST_P(DataSetLinkTest, RefreshFindsTheNextRecordWhenTheCurrentOneIsGone) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be deleted";
    for (int buffers : {1, 4}) {
        SCOPED_TRACE(buffers);
        RefreshAfterDeletes(buffers);
        TearDown();
        SetUp();
    }
}

void DataSetLinkTest::RefreshAfterDeletes(int buffers) {
    ds_->IndexName = "PK";
    Fill({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
    TDataSource source(nullptr);
    source.SetDataSet(ds_);
    TDataLink link;
    link.SetBufferCount(buffers);
    link.SetDataSource(&source);
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    ASSERT_TRUE(other->Locate("ID", Variant(int32_t{2}), {}));
    other->Delete();
    ASSERT_TRUE(ds_->Locate("ID", Variant(int32_t{3}), {}));
    ds_->Prior();
    EXPECT_EQ(CurrentID(), 1) << "the ring was refetched around the gone record";
    ds_->Next();
    ds_->Refresh();
    EXPECT_EQ(CurrentID(), 3);
    other->Last();
    other->Delete();
    ds_->Refresh();
    EXPECT_EQ(CurrentID(), 1) << "neither the record nor a next one: the prior one";
    EXPECT_EQ(ds_->RecordCount(), 1);
    link.SetDataSource(nullptr);
}

TEST_P(DataSetLinkTest, AnIndexAddedThroughTheCursorReachesTheDataSetsLists) {
    // A disk table takes a new index only from an exclusive cursor (the
    // cursor tests cover it); the keeper here holds the table shared.
    if (Disk()) GTEST_SKIP() << "needs exclusive use on disk";
    ds_->Open();
    ASSERT_EQ(ds_->IndexDefs().Count(), 2);
    TQVXIndexDef index;
    index.Name = "BY_N";
    index.SetColumnCount(1);
    index.GetColumn(0).FieldName = "N";
    ds_->Cursor()->AddIndex(index);
    EXPECT_EQ(ds_->IndexDefs().Count(), 3);
    EXPECT_EQ(ds_->IndexDefs().IndexOf("BY_N"), 2);
    EXPECT_EQ(ds_->RestructureIndexDefs().Count(), 3);
    EXPECT_EQ(ds_->EngineIndexDefs().GetCount(), 3);
}

TEST_P(DataSetLinkTest, SwitchingTheIndexChangesTheOrderAndTheIndexFields) {
    Fill({{1, "c", 1}, {2, "a", 2}, {3, "b", 3}});
    ds_->SwitchToIndex("BY_NAME");
    EXPECT_THAT(IDs(), ElementsAre(2, 3, 1));
    EXPECT_EQ(ds_->IndexFieldCount(), 1);
    EXPECT_TRUE(ds_->IsIndexField(&ds_->FieldByName("NAME")));
    ds_->SwitchToIndex("PK");
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3));
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { ds_->SwitchToIndex("NONE"); }, &message), 10325);
    EXPECT_EQ(message, "Cannot find index NONE - Native error: 10325");
}

TEST_P(DataSetLinkTest, AProjectionReopensOverTheSameCursorWithTheChosenFields) {
    ds_->IndexName = "PK";
    Fill({{1, "a", 10}, {2, "b", 20}});
    TQVXLocalCursor* cursor = ds_->Cursor();
    const int made = ds_->CursorsMade;
    ds_->SetProjection({"NAME", "ID"}, {"WHO", ""});
    EXPECT_EQ(ds_->Cursor(), cursor);
    EXPECT_EQ(ds_->CursorsMade, made);
    ASSERT_EQ(ds_->FieldCount(), 2);
    EXPECT_EQ(ds_->Fields()[0]->FieldName(), "WHO");
    ds_->First();
    EXPECT_EQ(ds_->FieldByName("WHO").AsString(), "a");
    EXPECT_EQ(ds_->FieldByName("ID").AsInteger(), 1);
    ds_->Next();
    EXPECT_EQ(ds_->FieldByName("WHO").AsString(), "b");
    TQVXVariant value;
    ds_->GetFieldValue(value, 0, true, false);
    EXPECT_EQ(value.GetAsString(), "b");
}

TEST_P(DataSetLinkTest, ProviderTransactionsGoThroughTheDatabaseComponent) {
    ds_->Open();
    if (Disk()) {
        // A disk file has transactions: the link is held until the end.
        ds_->PSStartTransaction();
        EXPECT_TRUE(ds_->DBLinkReasons().Contains(lrProviderTransaction));
        EXPECT_TRUE(ds_->PSInTransaction());
        EXPECT_TRUE(database_->InTransaction());
        ds_->PSEndTransaction(true);
        EXPECT_FALSE(database_->InTransaction());
    } else {
        // MEMORY and TEMP have no transactions; the link taken for it is given back.
        EXPECT_EQ(EngineErrorOf([&] { ds_->PSStartTransaction(); }), 10831);
    }
    EXPECT_FALSE(ds_->DBLinkReasons().Contains(lrProviderTransaction));
    EXPECT_FALSE(ds_->PSInTransaction());
    EXPECT_TRUE(ds_->PSIsSQLBased());
    EXPECT_EQ(ds_->PSGetQuoteChar(), " @ ");
    EXPECT_FALSE(ds_->PSUpdateRecord(ukInsert, *ds_));
    ds_->OnUpdateRecord = [](TDataSet&, TUpdateKind kind, TUpdateAction& action) {
        EXPECT_EQ(action, uaFail);
        if (kind == ukModify) action = uaApplied;
    };
    EXPECT_TRUE(ds_->PSUpdateRecord(ukModify, *ds_));
    EXPECT_FALSE(ds_->PSUpdateRecord(ukDelete, *ds_));
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetLinkTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
