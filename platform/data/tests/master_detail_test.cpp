// Master-detail through TMasterDataLink: a master's scroll refreshes its
// detail, a new detail row takes the master's key before OnNewRecord, a
// pending detail edit is posted before the master moves, controls disabled on
// the master hold the detail back, closing the master lifts the range, and a
// circular link is refused.
#include <gtest/gtest.h>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// Three heats with two, one and three results, so that a wrong range shows in the row count as
// well as in the names. The raw pointers are owned by owner, and a test may delete one early to
// see how the others let go of it.
struct MasterDetail {
    TComponent owner{nullptr};
    std::shared_ptr<MemTable> heats = std::make_shared<MemTable>(
        std::vector<ColumnDef>{{"Heat", ftInteger, 0, true}, {"Title", ftString, 10}});
    std::shared_ptr<MemTable> results = std::make_shared<MemTable>(
        std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Heat", ftInteger}, {"Athlete", ftString, 10}});
    TestDataSet* master;
    TestDataSet* detail;
    TDataSource* masterSource;

    MasterDetail() {
        heats->Put({1, "h1"});
        heats->Put({2, "h2"});
        heats->Put({3, "h3"});
        results->Put({10, 1, "a"});
        results->Put({11, 1, "b"});
        results->Put({20, 2, "c"});
        results->Put({30, 3, "d"});
        results->Put({31, 3, "e"});
        results->Put({32, 3, "f"});
        master = new TestDataSet(&owner, heats);
        detail = new TestDataSet(&owner, results);
        masterSource = new TDataSource(&owner);
        masterSource->SetDataSet(master);
        // Column 1, counted from 0, is Heat in the results table. The link supplies the master's
        // Heat value and the range keeps the detail to rows with that value.
        detail->MasterRangeColumn = 1;
        detail->MasterLink.SetFieldNames("Heat");
        detail->SetMasterSource(masterSource);
        master->Open();
        // Opened after the master, the detail starts already held to heat 1, the master's first
        // row.
        detail->Open();
    }

    // Walks the visible detail rows and goes back to the first. It moves the detail's cursor, so a
    // test that cares where the detail stands must look before calling it.
    std::vector<std::string> DetailRows() {
        std::vector<std::string> rows;
        detail->First();
        while (!detail->Eof()) {
            rows.push_back(detail->FieldByName("Athlete").AsString());
            detail->Next();
        }
        detail->First();
        return rows;
    }
};

using Rows = std::vector<std::string>;

TEST(MasterDetail, MasterScrollRefreshesTheDetail) {
    MasterDetail md;
    EXPECT_EQ(md.DetailRows(), (Rows{"a", "b"}));
    md.master->Next();
    // Asked before DetailRows, which calls First itself. This shows that the master's move alone
    // put the detail on the first row of heat 2.
    EXPECT_EQ(md.detail->FieldByName("Athlete").AsString(), "c");
    EXPECT_EQ(md.DetailRows(), (Rows{"c"}));
    md.master->Last();
    EXPECT_EQ(md.DetailRows(), (Rows{"d", "e", "f"}));
    md.master->First();
    EXPECT_EQ(md.DetailRows(), (Rows{"a", "b"}));
    // Locate moves the master as a scroll does, so the detail follows to heat 3 and its three
    // rows.
    ASSERT_TRUE(md.master->Locate("Title", Variant("h3"), {}));
    EXPECT_EQ(md.detail->RecordCount(), 3);
}

TEST(MasterDetail, NewDetailRowTakesTheMasterKeyBeforeOnNewRecord) {
    MasterDetail md;
    md.master->Next();
    // No heat has the key -1, so a handler that never ran, or ran before the key was filled in,
    // would show in the check.
    int32_t seen = -1;
    md.detail->OnNewRecord = [&](TDataSet& ds) { seen = ds.FieldByName("Heat").AsInteger(); };
    md.detail->Append();
    EXPECT_EQ(seen, 2);
    // Heat is left unset here on purpose. It came from the master, and that is why row 21 falls in
    // the range of heat 2 and is listed after "c".
    md.detail->FieldByName("Id").SetAsInteger(21);
    md.detail->FieldByName("Athlete").SetAsString("g");
    md.detail->Post();
    EXPECT_EQ(md.DetailRows(), (Rows{"c", "g"}));
}

TEST(MasterDetail, PendingDetailEditIsPostedBeforeTheMasterMoves) {
    MasterDetail md;
    md.detail->Edit();
    md.detail->FieldByName("Athlete").SetAsString("A");
    // The move would replace the detail's rows under the open edit, so the edit is posted first.
    // Had it been cancelled, the list below would begin with "a" instead of "A".
    md.master->Next();
    EXPECT_EQ(md.detail->State(), dsBrowse);
    md.master->First();
    EXPECT_EQ(md.DetailRows(), (Rows{"A", "b"}));
}

TEST(MasterDetail, DisabledMasterControlsHoldTheDetailUntilEnabled) {
    MasterDetail md;
    md.master->DisableControls();
    md.master->Next();
    md.master->Next();
    EXPECT_EQ(md.detail->FieldByName("Athlete").AsString(), "a");  // not told yet
    // The two moves made meanwhile are caught up here: the detail goes from heat 1 to heat 3,
    // where the master now stands.
    md.master->EnableControls();
    EXPECT_EQ(md.detail->FieldByName("Athlete").AsString(), "d");
    EXPECT_EQ(md.DetailRows(), (Rows{"d", "e", "f"}));
}

TEST(MasterDetail, ClosingTheMasterLiftsTheRange) {
    MasterDetail md;
    md.master->Close();
    EXPECT_FALSE(md.detail->HasRange());
    // Without a master key the detail shows all its rows, 2 + 1 + 3 = 6, rather than none.
    EXPECT_EQ(md.detail->RecordCount(), 6);
}

TEST(MasterDetail, CircularLinksAreRefused) {
    MasterDetail md;
    auto* detailSource = new TDataSource(&md.owner);
    detailSource->SetDataSet(md.detail);
    // The error text begins with the component's name, so the master needs one for the comparison
    // below.
    md.master->SetName("Heats");
    try {
        // The detail already follows the master. Making the master follow the detail would close a
        // loop in which each scroll calls for another, so the link is refused when it is set.
        md.master->SetMasterSource(detailSource);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Heats: Circular datalinks are not allowed");
    }
    std::vector<TDataSet*> details;
    md.master->GetDetailDataSets(details);
    // The refused call left the existing link as it was: the master still has this one detail.
    EXPECT_EQ(details, (std::vector<TDataSet*>{md.detail}));
}

TEST(MasterDetail, FreeingTheMasterSourceLeavesTheDetailUnlinked) {
    MasterDetail md;
    // The source stands between the two datasets. Once it is gone the link must hold no pointer to
    // it, and the master's next move reaches no detail, which keeps its row.
    delete md.masterSource;
    EXPECT_EQ(md.detail->MasterLink.DataSource(), nullptr);
    EXPECT_FALSE(md.detail->MasterLink.Active());
    md.master->Next();  // no one is told; nothing breaks
    EXPECT_EQ(md.detail->FieldByName("Athlete").AsString(), "a");
}

TEST(MasterDetail, FreeingTheMasterDataSetDeactivatesItsSource) {
    MasterDetail md;
    // Freeing the dataset has to clear the source's pointer, since State() is asked of the source
    // afterwards. For the detail it has the same effect as closing the master.
    delete md.master;
    EXPECT_EQ(md.masterSource->DataSet(), nullptr);
    EXPECT_EQ(md.masterSource->State(), dsInactive);
    EXPECT_FALSE(md.detail->HasRange());
}

}  // namespace
}  // namespace qvx::testing
