// Editing through the dataset component: the framework's events in order
// with the database record events, vetoes, the two error routes, what a
// failed post leaves behind and what a rolled-back transaction leaves to the
// next edit.
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/tests/dataset_component_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Log = std::vector<std::string>;

std::string NameOf(const TQVXArrayOfTQVXVariant& values) {
    return values.at(1)->IsNull() ? "null" : values.at(1)->GetAsString();
}

class DataSetEditTest : public DataSetTest {
  protected:
    // Records the framework's edit events and the database record events
    // (with the NAME values they carry).
    void Record(Log& log) {
        auto note = [&log](const char* name) {
            return [&log, name](TDataSet&) { log.push_back(name); };
        };
        ds_->BeforeInsert = note("BeforeInsert");
        ds_->AfterInsert = note("AfterInsert");
        ds_->BeforeEdit = note("BeforeEdit");
        ds_->AfterEdit = note("AfterEdit");
        ds_->BeforePost = note("BeforePost");
        ds_->AfterPost = note("AfterPost");
        ds_->BeforeCancel = note("BeforeCancel");
        ds_->AfterCancel = note("AfterCancel");
        ds_->BeforeDelete = note("BeforeDelete");
        ds_->AfterDelete = note("AfterDelete");
        database_->BeforeInsertRecord = [&log, this](TQVXDataSet* sender, const std::string& table,
                                                     const TQVXArrayOfTQVXVariant& values, bool&) {
            EXPECT_EQ(sender, ds_);
            EXPECT_EQ(table, tableName_);
            log.push_back("db.BeforeInsert " + NameOf(values));
        };
        database_->AfterInsertRecord = [&log](TQVXDataSet*, const std::string&,
                                              const TQVXArrayOfTQVXVariant& values) {
            log.push_back("db.AfterInsert " + NameOf(values));
        };
        database_->BeforeUpdateRecord = [&log](TQVXDataSet*, const std::string&,
                                               const TQVXArrayOfTQVXVariant& oldValues,
                                               const TQVXArrayOfTQVXVariant& newValues, bool&) {
            log.push_back("db.BeforeUpdate " + NameOf(oldValues) + "->" + NameOf(newValues));
        };
        database_->AfterUpdateRecord = [&log](TQVXDataSet*, const std::string&,
                                              const TQVXArrayOfTQVXVariant& oldValues,
                                              const TQVXArrayOfTQVXVariant& newValues) {
            log.push_back("db.AfterUpdate " + NameOf(oldValues) + "->" + NameOf(newValues));
        };
        database_->BeforeDeleteRecord = [&log](TQVXDataSet*, const std::string&,
                                               const TQVXArrayOfTQVXVariant& values, bool&) {
            log.push_back("db.BeforeDelete " + NameOf(values));
        };
        database_->AfterDeleteRecord = [&log](TQVXDataSet*, const std::string&,
                                              const TQVXArrayOfTQVXVariant& values) {
            log.push_back("db.AfterDelete " + NameOf(values));
        };
    }
};

TEST_P(DataSetEditTest, InsertFiresTheFrameworksEventsAroundTheDatabaseRecordEvents) {
    Log log;
    ds_->Open();
    Record(log);
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(1);
    ds_->FieldByName("NAME").SetAsString("Ann");
    ds_->Post();
    EXPECT_THAT(log, ElementsAre("BeforeInsert", "AfterInsert", "BeforePost", "db.BeforeInsert Ann",
                                 "db.AfterInsert Ann", "AfterPost"));
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_EQ(ds_->RecordCount(), 1);
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
    EXPECT_EQ(ds_->GetBookmark().size(), 7u)
        << "the posted record carries the record ID the cursor gave it";
    EXPECT_TRUE(ds_->BookmarkValid(ds_->GetBookmark().data()));
}

TEST_P(DataSetEditTest, EditAndDeleteFireTheUpdateAndDeleteEventsWithOldAndNewValues) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    Fill({{1, "Ann", 1}, {2, "Bob", 2}});
    Log log;
    Record(log);
    ds_->First();
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Anna");
    ds_->Post();
    ds_->Delete();
    EXPECT_THAT(log,
                ElementsAre("BeforeEdit", "AfterEdit", "BeforePost", "db.BeforeUpdate Ann->Anna",
                            "db.AfterUpdate Ann->Anna", "AfterPost", "BeforeDelete",
                            "db.BeforeDelete Anna", "db.AfterDelete Anna", "AfterDelete"));
    EXPECT_EQ(ds_->RecordCount(), 1);
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Bob");
}

TEST_P(DataSetEditTest, AFieldWrittenInsideBeforeInsertRecordIsPostedAndSeenAfterwards) {
    ds_->Open();
    Log log;
    Record(log);
    database_->BeforeInsertRecord = [this](TQVXDataSet* sender, const std::string&,
                                           const TQVXArrayOfTQVXVariant&, bool&) {
        sender->FieldByName("NAME").SetAsString("Set");
    };
    ds_->AppendRecord({Variant(int32_t{5}), Variant("Typed")});
    EXPECT_THAT(log, ::testing::Contains("db.AfterInsert Set"));
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Set");
}

TEST_P(DataSetEditTest, ABlockedInsertNamesTheDataSetAndStaysInInsertState) {
    ds_->Open();
    database_->BeforeInsertRecord = [](TQVXDataSet*, const std::string&,
                                       const TQVXArrayOfTQVXVariant&,
                                       bool& abort) { abort = true; };
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(1);
    ds_->FieldByName("NAME").SetAsString("Ann");
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Post(); }),
              "People: Insert record is blocked by database event");
    EXPECT_EQ(ds_->State(), dsInsert);
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann") << "the record buffer is unchanged";
    ds_->Cancel();
    EXPECT_EQ(ds_->RecordCount(), 0);
    EXPECT_EQ(DatabaseErrorOf([&] {
                  ds_->AppendRecord({Variant(int32_t{2}), Variant("Bob")});
              }),
              "People: Insert record is blocked by database event");
    ds_->Cancel();
    EXPECT_EQ(ds_->RecordCount(), 0);
}

TEST_P(DataSetEditTest, BlockedUpdatesAndDeletesLeaveTheRecordAsItWas) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    Fill({{1, "Ann", 1}});
    std::string oldName, newName;
    database_->BeforeUpdateRecord = [&](TQVXDataSet*, const std::string&,
                                        const TQVXArrayOfTQVXVariant& o,
                                        const TQVXArrayOfTQVXVariant& n, bool& abort) {
        oldName = NameOf(o);
        newName = NameOf(n);
        abort = true;
    };
    database_->BeforeDeleteRecord = [](TQVXDataSet*, const std::string&,
                                       const TQVXArrayOfTQVXVariant&,
                                       bool& abort) { abort = true; };
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Anna");
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Post(); }),
              "People: Update record is blocked by database event");
    EXPECT_EQ(oldName, "Ann");
    EXPECT_EQ(newName, "Anna");
    EXPECT_EQ(ds_->State(), dsEdit);
    // Tried again, the post reports the values of the edit's start again.
    oldName = newName = "";
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Post(); }),
              "People: Update record is blocked by database event");
    EXPECT_EQ(oldName, "Ann");
    EXPECT_EQ(newName, "Anna");
    ds_->Cancel();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Delete(); }),
              "People: Delete record is blocked by database event");
    EXPECT_EQ(ds_->RecordCount(), 1);
    ds_->Refresh();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
}

TEST_P(DataSetEditTest, CancelRestoresTheRecordAndDropsAnInsert) {
    Fill({{1, "Ann", 1}});
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(2);
    ds_->Cancel();
    EXPECT_EQ(ds_->RecordCount(), 1);
    EXPECT_EQ(CurrentID(), 1);
    if (Temporary()) return;
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Changed");
    ds_->Cancel();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
    ds_->Refresh();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
}

// A data link (a grid of four rows) attached after Edit fills the ring
// with the records after and before the edited one, moving the cursor; Post
// writes the edited buffer to the edited record, and the others stay as they
// were.
TEST_P(DataSetEditTest, APostWritesTheEditedBufferAfterAGridFilledTheRing) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    ds_->IndexName = "PK";
    Fill({{1, "Ann", 1}, {2, "Bob", 2}, {3, "Cid", 3}, {4, "Dan", 4}, {5, "Eve", 5}});
    ASSERT_TRUE(ds_->Locate("ID", Variant(int32_t{4}), {}));
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Changed");
    {
        const GridLink grid(ds_, 4);
        ASSERT_EQ(ds_->BufferCount(), 4);
        ds_->Post();
        EXPECT_EQ(CurrentID(), 4);
    }
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    std::vector<std::string> names;
    for (other->First(); !other->Eof(); other->Next()) names.push_back(other->FieldByName("NAME").AsString());
    EXPECT_THAT(names, ElementsAre("Ann", "Bob", "Cid", "Changed", "Eve"));
}

TEST_P(DataSetEditTest, AnAbortInBeforePostStopsSilentlyAndKeepsTheEdit) {
    ds_->Open();
    ds_->BeforePost = [](TDataSet&) { Abort(); };
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(1);
    EXPECT_THROW(ds_->Post(), EAbort);
    EXPECT_EQ(ds_->State(), dsInsert);
    EXPECT_EQ(ds_->FieldByName("ID").AsInteger(), 1);
    ds_->BeforePost = nullptr;
    ds_->Post();
    EXPECT_EQ(ds_->RecordCount(), 1);
}

TEST_P(DataSetEditTest, AKeyViolationIsTheFrameworksErrorAndLeavesTheInsertIntact) {
    Fill({{1, "Ann", 1}});
    std::string seen;
    ds_->OnPostError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
        seen = error.what();
        action = daFail;
    };
    ds_->Insert();
    ds_->FieldByName("ID").SetAsInteger(1);
    ds_->FieldByName("NAME").SetAsString("Twin");
    const std::string message = DatabaseErrorOf([&] { ds_->Post(); });
    EXPECT_THAT(message, HasSubstr("Primary Key constraint 'PK' violated"));
    EXPECT_EQ(message.rfind("EQVXException", 0), std::string::npos) << message;
    EXPECT_EQ(seen, message);
    EXPECT_EQ(ds_->State(), dsInsert);
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Twin");
    ds_->FieldByName("ID").SetAsInteger(2);
    ds_->Post();
    EXPECT_EQ(ds_->RecordCount(), 2);
    // InsertRecord / AppendRecord report the refusal as well, never as success.
    EXPECT_EQ(DatabaseErrorOf([&] {
                  ds_->AppendRecord({Variant(int32_t{1}), Variant("Again")});
              }),
              message);
    EXPECT_EQ(ds_->State(), dsInsert);
    ds_->Cancel();
    EXPECT_EQ(ds_->RecordCount(), 2);
    if (Temporary()) return;
    // An edit onto the other record's key: refused the same way, the edit kept.
    ds_->Edit();
    ds_->FieldByName("ID").SetAsInteger(1);
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Post(); }), message);
    EXPECT_EQ(ds_->State(), dsEdit);
    ds_->Cancel();
    EXPECT_EQ(CurrentID(), 2);
}

TEST_P(DataSetEditTest, ATemporaryTableRefusesEditsAndDeletesThroughTheFrameworksError) {
    if (!Temporary()) GTEST_SKIP();
    Fill({{1, "Ann", 1}});
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Edit(); }), "Cannot update record in temporary mode");
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Delete(); }), "Cannot delete record in temporary mode");
    EXPECT_EQ(ds_->RecordCount(), 1);
}

TEST_P(DataSetEditTest, TheComponentsOwnPreconditionsRaiseEngineErrorsWithTheirCodes) {
    std::string message;
    // Without a cursor, each operation names its own code.
    TQVXVariant value;
    TQVXRecordID id;
    std::string indexName;
    const std::pair<std::function<void()>, int32_t> withoutCursor[] = {
        {[&] { ds_->GetFieldValue(value, 0, true, false); }, 10315},
        {[&] { ds_->SetFieldValue(value, 0, false); }, 10316},
        {[&] { ds_->GetCurrentRecordID(id); }, 11352},
        {[&] { ds_->SetFilterExpression(nullptr); }, 10300},
        {[&] { ds_->SetProjection({"ID"}, {""}); }, 10320},
        {[&] { ds_->FindIndexByColumns({"ID"}, {}, {}, indexName); }, 11382},
        {[&] { ds_->HasIndex(); }, 10381},
    };
    for (const auto& [operation, code] : withoutCursor) {
        EXPECT_EQ(EngineErrorOf(operation, &message), code);
        EXPECT_EQ(message, Format("Nil pointer occured - Native error: %.5d", code));
    }
    EXPECT_EQ(EngineErrorOf([&] { ds_->BatchDelete(); }, &message), 11304);
    EXPECT_EQ(message, "Dataset is not opened - Native error: 11304");
    EXPECT_EQ(EngineErrorOf([&] { ds_->BatchUpdate({}, {}); }), 11463);
    Fill({{1, "Ann", 1}});
    EXPECT_EQ(EngineErrorOf([&] { ds_->FieldByName("NAME").SetAsString("x"); }, &message), 10007);
    EXPECT_EQ(message, "Dataset not in edit or insert mode - Native error: 10007");
    EXPECT_EQ(EngineErrorOf([&] { ds_->CreateBlobStream(&ds_->FieldByName("PHOTO"), bmWrite); },
                            &message),
              10111);
    EXPECT_EQ(message, "Dataset not in edit or insert mode - Native error: 10111");
    ds_->SetReadOnly(true);
    EXPECT_EQ(EngineErrorOf([&] { ds_->CreateBlobStream(&ds_->FieldByName("PHOTO"), bmWrite); },
                            &message),
              10107);
    EXPECT_EQ(message, "Dataset is in read only mode - Native error: 10107");
    EXPECT_EQ(EngineErrorOf([&] { ds_->BatchDelete(); }), 11305);
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->Edit(); }), "People: Cannot modify a read-only dataset");
    // The key buffer takes only fields of the active index.
    ds_->SetReadOnly(false);
    ds_->Close();
    ds_->IndexName = "BY_NAME";
    ds_->Open();
    EXPECT_EQ(ds_->IndexFieldCount(), 1);
    EXPECT_TRUE(ds_->IsIndexField(&ds_->FieldByName("NAME")));
    EXPECT_FALSE(ds_->IsIndexField(&ds_->FieldByName("ID")));
}

// Another dataset takes away the record this one shows: an edit or a delete
// of it is refused as a record no longer stored, by the error's kind, and the
// dataset stays browsing what it showed; so is one where another record now
// stands, when the dataset refuses a changed record. A record moved under
// another key is edited as it now stands, unless the dataset refuses a
// changed record; then it is refused the same way and still shows the key it
// showed.
TEST_P(DataSetEditTest, ARecordAnotherDataSetTookAwayIsRefusedByTheErrorsKind) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    Fill({{1, "Ann", {}}, {2, "Bob", {}}, {3, "Cid", {}}});
    TestDataSet* other = NewDataSet("Other");
    other->Open();
    auto shownOn = [&](int32_t id) {
        ds_->Refresh();
        ASSERT_TRUE(ds_->Locate("ID", Variant(id), {}));
    };

    shownOn(2);
    ASSERT_TRUE(other->Locate("ID", Variant(2), {}));
    other->Delete();
    EXPECT_THROW(ds_->Edit(), ERecordDeletedError);
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_THROW(ds_->Delete(), ERecordDeletedError);
    EXPECT_EQ(IDs(other), (std::vector<int32_t>{1, 3}));
    // A record stored since (a disk table puts it where 2 was): a dataset
    // that refuses a changed record deletes it no more than it edits it.
    Fill({{9, "Zed", {}}}, other);
    ds_->RefusesChangedRecord = true;
    EXPECT_THROW(ds_->Edit(), ERecordDeletedError);
    EXPECT_THROW(ds_->Delete(), ERecordDeletedError);
    EXPECT_EQ(CurrentID(), 2) << "the record shown";
    ASSERT_TRUE(other->Locate("ID", Variant(9), {}));
    other->Delete();

    for (const bool refuses : {true, false}) {
        SCOPED_TRACE(refuses ? "a changed key refused" : "a changed key followed");
        ds_->RefusesChangedRecord = refuses;
        shownOn(3);
        ASSERT_TRUE(other->Locate("ID", Variant(3), {}));
        other->Edit();
        other->FieldByName("ID").SetAsInteger(30);
        other->Post();
        if (refuses) {
            EXPECT_THROW(ds_->Edit(), ERecordDeletedError);
            EXPECT_EQ(ds_->State(), dsBrowse);
            EXPECT_EQ(CurrentID(), 3) << "the record shown";
            other->Edit();
            other->FieldByName("ID").SetAsInteger(3);
            other->Post();
        } else {
            ds_->Edit();
            EXPECT_EQ(CurrentID(), 30) << "the record as it now stands";
            ds_->FieldByName("NAME").SetAsString("Cyd");
            ds_->Post();
        }
    }
    EXPECT_EQ(IDs(other), (std::vector<int32_t>{1, 30}));
    ASSERT_TRUE(other->Locate("ID", Variant(30), {}));
    EXPECT_EQ(other->FieldByName("NAME").AsString(), "Cyd");
}

// A dataset that refuses a changed record edits or deletes the record it
// shows only while every stored value is still the one it read: another
// dataset's change of any one field (a text, a wide text, a number, a null
// flag, a memo, a picture, a memo or picture changed again and again)
// refuses both, leaves the dataset browsing what it showed and changes
// nothing; once read again the record is edited. Values the table stores
// alike are not a change: a text compared up to its end (the buffer it is
// shown in held a longer text before), a picture read through a stream, the
// dataset's own post of a memo and a picture, another dataset's edit that
// stored nothing, a value changed and changed back.
TEST_P(DataSetEditTest, AnEditOrDeleteOfARecordAnotherDataSetChangedIsRefusedWhateverFieldChanged) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    Fill({{1, "Bartholomew", 7}, {2, "Ann", 5}, {3, "Cid", 3}});
    // A grid's buffers: the cursor stands on the last record read, not on
    // the one shown.
    GridLink grid(ds_, 4);
    TestDataSet* other = NewDataSet("Other");
    other->Open();
    ASSERT_TRUE(other->Locate("ID", Variant(2), {}));
    other->Edit();
    other->FieldByName("CITY").SetAsString("Oslo");
    other->FieldByName("NOTE").SetAsString("a note");
    static_cast<TBlobField&>(other->FieldByName("PHOTO")).SetAsBytes({1, 2, 3});
    other->Post();
    ds_->RefusesChangedRecord = true;
    // Shown in the buffer that showed the longer name before, its memo and
    // picture read as a window's boxes read them.
    const auto show = [&] {
        ds_->Refresh();
        ASSERT_TRUE(ds_->Locate("ID", Variant(1), {}));
        ASSERT_TRUE(ds_->Locate("ID", Variant(2), {}));
        ds_->FieldByName("NOTE").AsString();
        static_cast<TBlobField&>(ds_->FieldByName("PHOTO")).AsBytes();
    };
    const auto changeOther = [&](const std::function<void(TDataSet&)>& change) {
        ASSERT_TRUE(other->Locate("ID", Variant(2), {}));
        other->Edit();
        change(*other);
        other->Post();
    };
    using TChange = std::function<void(TDataSet&)>;
    const struct {
        const char* What;
        TChange Change;
    } changes[] = {
        {"a text", [](TDataSet& d) { d.FieldByName("NAME").SetAsString("Anna"); }},
        {"a text of the same length", [](TDataSet& d) { d.FieldByName("NAME").SetAsString("Anne"); }},
        {"a wide text", [](TDataSet& d) { d.FieldByName("CITY").SetAsString("Bergen"); }},
        {"a number", [](TDataSet& d) { d.FieldByName("N").SetAsInteger(6); }},
        {"a number made null", [](TDataSet& d) { d.FieldByName("N").Clear(); }},
        {"a memo", [](TDataSet& d) { d.FieldByName("NOTE").SetAsString("another note"); }},
        {"a picture", [](TDataSet& d) { static_cast<TBlobField&>(d.FieldByName("PHOTO")).SetAsBytes({1, 2, 4}); }},
        {"a picture removed", [](TDataSet& d) { d.FieldByName("PHOTO").Clear(); }},
    };
    const auto refused = [&](const TChange& change) {
        show();
        const std::string name = ds_->FieldByName("NAME").AsString();
        changeOther(change);
        EXPECT_FALSE(ds_->ShownRecordStored());
        EXPECT_THROW(ds_->Edit(), ERecordDeletedError);
        EXPECT_EQ(ds_->State(), dsBrowse);
        EXPECT_EQ(ds_->FieldByName("NAME").AsString(), name) << "the record shown";
        EXPECT_THROW(ds_->Delete(), ERecordDeletedError);
        EXPECT_EQ(IDs(other), (std::vector<int32_t>{1, 2, 3})) << "nothing deleted";
        ds_->Refresh();
        ds_->Edit();
        ds_->Cancel();
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.What);
        refused(c.Change);
    }
    // A memo or picture replaced again and again: now and then its value
    // comes back under the reference shown (a disk table gives a new item the
    // lowest free number of its page, a memory table a block the handle
    // last let go), and is still no value shown.
    for (const char* field : {"NOTE", "PHOTO"})
        for (int times = 2; times <= 6; ++times) {
            SCOPED_TRACE(std::string(field) + " changed " + std::to_string(times) + " times");
            refused([&](TDataSet& d) {
                for (int i = 0; i < times; ++i) {
                    if (i > 0) {
                        d.Post();
                        d.Edit();
                    }
                    if (std::string_view(field) == "NOTE")
                        d.FieldByName("NOTE").SetAsString("note " + std::to_string(i));
                    else
                        static_cast<TBlobField&>(d.FieldByName("PHOTO"))
                            .SetAsBytes({7, static_cast<uint8_t>(i)});
                }
            });
        }

    using TStep = std::function<void()>;
    const struct {
        const char* What;
        TStep Step;
    } alike[] = {
        {"read again", [] {}},
        {"its picture read through a stream",
         [&] {
             std::unique_ptr<TStream> stream = ds_->CreateBlobStream(&ds_->FieldByName("PHOTO"), bmRead);
             std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
             if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
         }},
        {"its memo and picture posted by this dataset",
         [&] {
             ds_->Edit();
             ds_->FieldByName("NOTE").SetAsString("this dataset's note");
             static_cast<TBlobField&>(ds_->FieldByName("PHOTO")).SetAsBytes({9, 9});
             ds_->Post();
         }},
        {"another dataset's edit cancelled",
         [&] {
             ASSERT_TRUE(other->Locate("ID", Variant(2), {}));
             other->Edit();
             other->FieldByName("NAME").SetAsString("Zoe");
             other->Cancel();
         }},
        {"a number changed and changed back",
         [&] {
             changeOther([](TDataSet& d) { d.FieldByName("N").SetAsInteger(8); });
             changeOther([](TDataSet& d) { d.FieldByName("N").Clear(); });
         }},
    };
    for (const auto& c : alike) {
        SCOPED_TRACE(c.What);
        show();
        c.Step();
        EXPECT_TRUE(ds_->ShownRecordStored());
        ds_->Edit();
        ds_->FieldByName("SMALL").SetAsInteger(1);
        ds_->Post();
    }
    ASSERT_TRUE(other->Locate("ID", Variant(2), {}));
    other->Refresh();
    EXPECT_EQ(other->FieldByName("NOTE").AsString(), "this dataset's note");
    show();
    ds_->Delete();
    EXPECT_EQ(IDs(other), (std::vector<int32_t>{1, 3}));
}

// A transaction that probes, edits or is refused the record shown is rolled
// back. The transaction found the dataset's cursor elsewhere (a grid's ring
// leaves it on the last record read, and its buffer holds that record):
// afterwards the dataset still shows its record, and the next edit and the
// next delete are that record's and no other's.
TEST_P(DataSetEditTest, AfterARollbackTheNextEditAndDeleteAreThoseOfTheRecordShown) {
    if (!Disk()) GTEST_SKIP() << "transactions are a disk database's";
    ds_->IndexName = "PK";
    Fill({{1, "Ann", 1}, {2, "Bob", 2}, {3, "Cid", 3}, {4, "Dan", 4}, {5, "Eve", 5}});
    const GridLink grid(ds_, 4);
    // Another session of the process; it holds the record shown in edit in
    // the last case, and reads what is stored.
    auto* second = new TQVXDatabase(owner_.get());
    second->SetDatabaseName("SECOND");
    second->SetDatabaseFileName(DiskFile());
    second->SetConnected(true);
    TestDataSet* other = NewDataSet("Other");
    other->SetDatabaseName("SECOND");
    other->IndexName = "PK";
    other->Open();
    const auto stored = [&] {
        other->Refresh();
        std::vector<std::string> rows;
        for (other->First(); !other->Eof(); other->Next())
            rows.push_back(other->FieldByName("NAME").AsString() + " " +
                           other->FieldByName("N").AsString());
        return rows;
    };

    const struct {
        const char* What;
        bool HeldElsewhere;
        std::function<void()> Step;
    } cases[] = {
        {"probed", false, [&] { EXPECT_TRUE(ds_->ShownRecordStored()); }},
        {"edited and cancelled", false,
         [&] {
             ds_->Edit();
             ds_->Cancel();
         }},
        {"refused: another session holds it", true,
         [&] { EXPECT_THROW(ds_->ShownRecordStored(), ERecordBusyError); }},
    };
    int32_t n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ds_->First();
        ASSERT_EQ(CurrentID(), 1);
        if (c.HeldElsewhere) {
            ASSERT_TRUE(other->Locate("ID", Variant(int32_t{1}), {}));
            other->Edit();
        }
        database_->StartTransaction();
        c.Step();
        database_->Rollback();
        if (c.HeldElsewhere) other->Cancel();
        EXPECT_EQ(CurrentID(), 1);
        EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Ann");
        ds_->Edit();
        ds_->FieldByName("N").SetAsInteger(++n);
        ds_->Post();
        EXPECT_THAT(stored(), ElementsAre("Ann " + std::to_string(n), "Bob 2", "Cid 3", "Dan 4", "Eve 5"));
    }
    database_->StartTransaction();
    EXPECT_TRUE(ds_->ShownRecordStored());
    database_->Rollback();
    ds_->Delete();
    EXPECT_THAT(stored(), ElementsAre("Bob 2", "Cid 3", "Dan 4", "Eve 5"));
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetEditTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
