// The order of the dataset's events for each operation, compared with a table
// of expected sequences; DisableControls holding back data events; the error
// events' actions (fail, abort, retry).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

using Log = std::vector<std::string>;

// Builds a new table on each call, so a case that posts or deletes cannot change the rows another
// case starts from.
std::shared_ptr<MemTable> ThreeRows() {
    auto t = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Name", ftString, 10}});
    t->Put({1, "one"});
    t->Put({2, "two"});
    t->Put({3, "three"});
    return t;
}

const char* StateName(TDataSetState s) {
    switch (s) {
        case dsInactive: return "Inactive";
        case dsBrowse: return "Browse";
        case dsEdit: return "Edit";
        case dsInsert: return "Insert";
        case dsSetKey: return "SetKey";
        default: return "Other";
    }
}

// Records the dataset's events, the data source's state changes and what a
// data link is told.
struct Recorder : TDataLink {
    // One list for dataset events, source state changes and link calls, so the tests see how the
    // three interleave and not just the order within each.
    Log log;
    // The handlers capture this recorder and the source by address, so both must stay in place for
    // as long as the dataset can fire events.
    void Attach(TDataSet& ds, TDataSource& source) {
        // Makes a handler that logs a fixed name. Only the pointer is captured, so the name must
        // outlive the handler; string literals do.
        auto on = [this](const char* name) { return [this, name](TDataSet&) { log.push_back(name); }; };
        ds.BeforeOpen = on("BeforeOpen");
        ds.AfterOpen = on("AfterOpen");
        ds.BeforeClose = on("BeforeClose");
        ds.AfterClose = on("AfterClose");
        ds.BeforeInsert = on("BeforeInsert");
        ds.AfterInsert = on("AfterInsert");
        ds.BeforeEdit = on("BeforeEdit");
        ds.AfterEdit = on("AfterEdit");
        ds.BeforePost = on("BeforePost");
        ds.AfterPost = on("AfterPost");
        ds.BeforeCancel = on("BeforeCancel");
        ds.AfterCancel = on("AfterCancel");
        ds.BeforeDelete = on("BeforeDelete");
        ds.AfterDelete = on("AfterDelete");
        ds.BeforeScroll = on("BeforeScroll");
        ds.AfterScroll = on("AfterScroll");
        ds.BeforeRefresh = on("BeforeRefresh");
        ds.AfterRefresh = on("AfterRefresh");
        ds.OnNewRecord = on("OnNewRecord");
        // Leaves the action as it came in. With that default the error goes on to the caller,
        // which is why the failed post case expects an EDatabaseError.
        ds.OnPostError = [this](TDataSet&, EDatabaseError&, TDataAction&) { log.push_back("OnPostError"); };
        ds.OnDeleteError = [this](TDataSet&, EDatabaseError&, TDataAction&) { log.push_back("OnDeleteError"); };
        source.OnStateChange = [this, &source](TComponent*) {
            // Reads the state from the source at the moment of the call, so the log also proves
            // that the new state is already visible to listeners.
            log.push_back(std::string("State:") + StateName(source.State()));
        };
        SetDataSource(&source);
    }

  protected:
    void DataSetChanged() override { log.push_back("link:DataSetChanged"); }
    void DataSetScrolled(int) override { log.push_back("link:Scrolled"); }
    // A null field stands for the whole record: Edit reports that, while assigning one field
    // reports the field by name.
    void RecordChanged(TField* f) override { log.push_back(f ? "link:FieldChanged:" + f->FieldName() : "link:RecordChanged"); }
    void CheckBrowseMode() override { log.push_back("link:CheckBrowseMode"); }
    // The same callback announces opening and closing; Active() tells which of the two has
    // happened.
    void ActiveChanged() override { log.push_back(Active() ? "link:Active" : "link:Inactive"); }
};

struct Fixture {
    TComponent owner{nullptr};
    // Owned by owner, as is source, so neither is deleted by hand.
    TestDataSet* ds;
    TDataSource* source;
    Recorder rec;
    explicit Fixture(bool open = true) {
        ds = new TestDataSet(&owner, ThreeRows());
        source = new TDataSource(&owner);
        source->SetDataSet(ds);
        rec.Attach(*ds, *source);
        if (open) ds->Open();
        // Drops what attaching and opening logged, so a case without a setup starts with an empty
        // log.
        rec.log.clear();
    }
};

// A setup that fires events has to clear the log itself, since expected is compared with
// everything logged up to the end of the operation.
struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    std::function<void(Fixture&)> operation;
    Log expected;
};

TEST(DataSetEvents, EachOperationFiresItsEventsInTheFrameworksOrder) {
    auto none = [](Fixture&) {};
    // CheckBrowseMode lets links hand in pending input before the dataset acts. It appears twice
    // when Next finds an edit open: once for Next, once for the Post or Cancel that Next starts,
    // and the scroll events follow only when that has finished. Next at the end logs BeforeScroll
    // without AfterScroll because no record moved. A cancelled insert scrolls, as the current
    // record changes back, but a cancelled edit does not. A failed post has no State line: the
    // dataset stays in edit.
    const std::vector<Case> cases = {
        {"Open", [](Fixture& f) { f.ds->Close(); f.rec.log.clear(); }, [](Fixture& f) { f.ds->Open(); },
         {"BeforeOpen", "link:Active", "State:Browse", "link:DataSetChanged", "AfterOpen", "AfterScroll"}},
        {"Close", none, [](Fixture& f) { f.ds->Close(); },
         {"BeforeClose", "link:Inactive", "State:Inactive", "AfterClose"}},
        {"Next", none, [](Fixture& f) { f.ds->Next(); },
         {"link:CheckBrowseMode", "BeforeScroll", "link:Scrolled", "AfterScroll"}},
        {"Next at the end", [](Fixture& f) { f.ds->Last(); f.rec.log.clear(); }, [](Fixture& f) { f.ds->Next(); },
         {"link:CheckBrowseMode", "BeforeScroll"}},
        {"First", none, [](Fixture& f) { f.ds->First(); },
         {"link:CheckBrowseMode", "BeforeScroll", "link:DataSetChanged", "AfterScroll"}},
        {"Edit", none, [](Fixture& f) { f.ds->Edit(); },
         {"link:CheckBrowseMode", "BeforeEdit", "State:Edit", "link:RecordChanged", "AfterEdit"}},
        {"Field change", [](Fixture& f) { f.ds->Edit(); f.rec.log.clear(); },
         [](Fixture& f) { f.ds->FieldByName("Name").SetAsString("x"); }, {"link:FieldChanged:Name"}},
        {"Post of an edit", [](Fixture& f) { f.ds->Edit(); f.ds->FieldByName("Name").SetAsString("x"); f.rec.log.clear(); },
         [](Fixture& f) { f.ds->Post(); },
         {"link:CheckBrowseMode", "BeforePost", "State:Browse", "link:DataSetChanged", "AfterPost"}},
        {"Cancel of an edit", [](Fixture& f) { f.ds->Edit(); f.rec.log.clear(); }, [](Fixture& f) { f.ds->Cancel(); },
         {"link:CheckBrowseMode", "BeforeCancel", "State:Browse", "link:DataSetChanged", "AfterCancel"}},
        {"Insert", none, [](Fixture& f) { f.ds->Insert(); },
         {"link:CheckBrowseMode", "BeforeInsert", "BeforeScroll", "State:Insert", "OnNewRecord",
          "link:DataSetChanged", "AfterInsert", "AfterScroll"}},
        {"Append", none, [](Fixture& f) { f.ds->Append(); },
         {"link:CheckBrowseMode", "BeforeInsert", "BeforeScroll", "State:Insert", "OnNewRecord",
          "link:DataSetChanged", "AfterInsert", "AfterScroll"}},
        {"Post of an insert",
         [](Fixture& f) { f.ds->Insert(); f.ds->FieldByName("Id").SetAsInteger(9); f.rec.log.clear(); },
         [](Fixture& f) { f.ds->Post(); },
         {"link:CheckBrowseMode", "BeforePost", "State:Browse", "link:DataSetChanged", "AfterPost"}},
        {"Cancel of an insert", [](Fixture& f) { f.ds->Insert(); f.rec.log.clear(); }, [](Fixture& f) { f.ds->Cancel(); },
         {"link:CheckBrowseMode", "BeforeCancel", "BeforeScroll", "State:Browse", "link:DataSetChanged",
          "AfterCancel", "AfterScroll"}},
        {"Delete", none, [](Fixture& f) { f.ds->Delete(); },
         {"link:CheckBrowseMode", "BeforeDelete", "BeforeScroll", "link:DataSetChanged", "AfterDelete",
          "AfterScroll"}},
        {"Failed post", [](Fixture& f) { f.ds->Edit(); f.ds->FieldByName("Id").Clear(); f.rec.log.clear(); },
         [](Fixture& f) { EXPECT_THROW(f.ds->Post(), EDatabaseError); },
         {"link:CheckBrowseMode", "BeforePost", "OnPostError"}},
        {"Scroll with a pending edit posts it",
         [](Fixture& f) { f.ds->Edit(); f.ds->FieldByName("Name").SetAsString("y"); f.rec.log.clear(); },
         [](Fixture& f) { f.ds->Next(); },
         {"link:CheckBrowseMode", "link:CheckBrowseMode", "BeforePost", "State:Browse", "link:DataSetChanged",
          "AfterPost", "BeforeScroll", "link:Scrolled", "AfterScroll"}},
        {"Scroll with an unchanged edit cancels it", [](Fixture& f) { f.ds->Edit(); f.rec.log.clear(); },
         [](Fixture& f) { f.ds->Next(); },
         {"link:CheckBrowseMode", "link:CheckBrowseMode", "BeforeCancel", "State:Browse", "link:DataSetChanged",
          "AfterCancel", "BeforeScroll", "link:Scrolled", "AfterScroll"}},
        {"Refresh", none, [](Fixture& f) { f.ds->Refresh(); },
         {"BeforeRefresh", "link:CheckBrowseMode", "link:DataSetChanged", "AfterRefresh"}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, which would otherwise show only the two lists.
        SCOPED_TRACE(c.name);
        // A new dataset, table and log for each case, so the order of the cases does not matter.
        Fixture f;
        c.setup(f);
        c.operation(f);
        // EXPECT and not ASSERT, so one wrong sequence does not hide the results of the cases
        // after it.
        EXPECT_EQ(f.rec.log, c.expected);
    }
}

TEST(DataSetEvents, DisableControlsHoldsDataEventsUntilTheMatchingEnable) {
    Fixture f;
    f.ds->DisableControls();
    // Disabled twice on purpose: the calls nest, so it takes two EnableControls before the link
    // hears anything.
    f.ds->DisableControls();
    // From here to Last the state goes from Browse to Edit and back. Not even CheckBrowseMode or
    // the source's state change gets through.
    f.ds->Next();
    f.ds->Edit();
    f.ds->FieldByName("Name").SetAsString("z");
    f.ds->Post();
    f.ds->Last();
    // Dataset events still fire; the link hears nothing.
    EXPECT_EQ(f.rec.log, (Log{"BeforeScroll", "AfterScroll", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost",
                              "BeforeScroll", "AfterScroll"}));
    f.rec.log.clear();
    f.ds->EnableControls();
    // One of the two disables is still in force, so the first enable releases nothing.
    EXPECT_TRUE(f.rec.log.empty());
    f.ds->EnableControls();
    // The scroll, the edit, the post and the jump to the end collapse into one DataSetChanged.
    // There is no State line, because the dataset is in Browse again, as it was when the controls
    // were disabled.
    EXPECT_EQ(f.rec.log, (Log{"link:DataSetChanged"}));
    // Leaving and re-entering a state while disabled still tells the source once enabled.
    f.rec.log.clear();
    f.ds->DisableControls();
    f.ds->Edit();
    // This time the state at enabling differs from the one at disabling, so the source reports
    // Edit first and the link's DataSetChanged follows.
    f.ds->EnableControls();
    EXPECT_EQ(f.rec.log, (Log{"BeforeEdit", "AfterEdit", "State:Edit", "link:DataSetChanged"}));
}

TEST(DataSetEvents, ErrorEventActionsFailAbortOrRetry) {
    Fixture f;
    int calls = 0;
    // The action is passed by reference: what the handler leaves in it decides whether Post fails,
    // aborts or tries again.
    f.ds->OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
        ++calls;
        EXPECT_STREQ(e.what(), "Post refused by the test table");
        action = daRetry;  // the table accepts the second try
    };
    f.ds->Edit();
    f.ds->FieldByName("Name").SetAsString("retried");
    // Refuses a single post. The retry inside the same Post call then succeeds, so the handler
    // runs once and calls stays at 1.
    f.ds->FailNextPost = true;
    f.ds->Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.ds->State(), dsBrowse);
    EXPECT_EQ(f.ds->FieldByName("Name").AsString(), "retried");

    // daAbort replaces the database error with EAbort, the exception that HandleException keeps
    // from the injected handler.
    f.ds->OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
    f.ds->Edit();
    f.ds->FieldByName("Name").SetAsString("aborted");
    f.ds->FailNextPost = true;
    EXPECT_THROW(f.ds->Post(), EAbort);
    // An aborted post leaves the edit open with the typed value, so the user could correct it and
    // post again.
    EXPECT_EQ(f.ds->State(), dsEdit);
    EXPECT_EQ(f.ds->FieldByName("Name").AsString(), "aborted");
    f.ds->Cancel();
    // Cancel goes back to the last stored value, which also proves that the retried post really
    // reached the table.
    EXPECT_EQ(f.ds->FieldByName("Name").AsString(), "retried");
}

TEST(DataSetEvents, StateMisuseIsRefusedWithTheFrameworksTexts) {
    // Left closed, because the first refusal checked is that of moving in a closed dataset.
    Fixture f(false);
    // Runs the operation and returns the text of its EDatabaseError, or "no error" if nothing was
    // thrown. An exception of another type escapes and fails the test.
    auto message = [](const std::function<void()>& op) {
        try {
            op();
        } catch (const EDatabaseError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // With a name set, each refusal below must carry the "Table1: " prefix.
    f.ds->SetName("Table1");
    EXPECT_EQ(message([&] { f.ds->Next(); }), "Table1: Cannot perform this operation on a closed dataset");
    f.ds->Open();
    EXPECT_EQ(message([&] { f.ds->FieldByName("Name").SetAsString("x"); }),
              "Table1: Dataset not in edit or insert mode");
    // The lookup itself throws for an unknown name, so callers can use the returned reference
    // without a check.
    EXPECT_EQ(message([&] { f.ds->FieldByName("Nope"); }), "Table1: Field 'Nope' not found");
    f.ds->ReadOnly = true;
    // ReadOnly is set while the dataset is open and takes effect at the next Edit.
    EXPECT_EQ(message([&] { f.ds->Edit(); }), "Table1: Cannot modify a read-only dataset");
    // Has to be lifted again, since the deletes further down need a dataset that can be modified.
    f.ds->ReadOnly = false;
    EXPECT_EQ(message([&] { f.ds->FieldByName("Name").SetFieldName("Other"); }),
              "Table1: Cannot perform this operation on an open dataset");
    while (!f.ds->IsEmpty()) f.ds->Delete();
    // The loop above has removed all rows, so there is no current record left to delete.
    EXPECT_EQ(message([&] { f.ds->Delete(); }), "Table1: Cannot perform this operation on an empty dataset");
}

}  // namespace
}  // namespace qvx::testing
