// A refresh after another component of the same session changed the record
// a dataset shows: the dataset's links are told only once the records are
// fetched again, so a control that reads the record's memo on every change
// reads it as stored now. Read from the buffer fetched before, it would
// follow a reference to the memo's old data item, which the change freed.
#include <gmock/gmock.h>

#include "engine/access/tests/dataset_component_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A memo control: reads the field each time its record is shown anew; what
// it read, or the error reading raised.
class MemoReader : public TDataLink {
  public:
    MemoReader(TDataSet& dataSet, const char* field) : source_(nullptr), field_(field) {
        source_.SetDataSet(&dataSet);
        SetDataSource(&source_);
    }
    ~MemoReader() override { SetDataSource(nullptr); }

    std::vector<std::string> Read;

  protected:
    void RecordChanged(TField* field) override {
        if (field != nullptr) return;
        try {
            Read.push_back(DataSet()->FieldByName(field_).AsString());
        } catch (const std::exception& error) {
            Read.push_back(std::string("raised: ") + error.what());
        }
    }

  private:
    TDataSource source_;
    const char* field_;
};

class DataSetRefreshTest : public DataSetTest {};

// The other component changes the memo (and the name) of the record shown,
// outside a transaction and (on a disk file) inside one; the shown dataset's refresh shows
// the change, and its memo control never reads anything else.
TEST_P(DataSetRefreshTest, ARefreshTellsItsLinksOnlyOnceTheRecordIsFetchedAgain) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    ds_->IndexName = "PK";
    Fill({{1, "ann", 1}, {2, "bob", 2}});
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    ASSERT_TRUE(other->Locate("ID", Variant(int32_t{1}), {}));
    other->Edit();
    other->FieldByName("NOTE").SetAsString("first note");
    other->Post();

    ds_->First();
    ASSERT_EQ(ds_->FieldByName("NOTE").AsString(), "first note");
    MemoReader memo(*ds_, "NOTE");
    for (const bool inTransaction : {false, true}) {
        if (inTransaction && !Disk()) continue;
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        const std::string note = inTransaction ? "third note" : "second note";
        if (inTransaction) database_->StartTransaction();
        other->Edit();
        other->FieldByName("NAME").SetAsString(note.substr(0, 5));
        other->FieldByName("NOTE").SetAsString(note);
        other->Post();
        if (inTransaction) database_->Commit(true);

        memo.Read.clear();
        EXPECT_NO_THROW(ds_->Refresh());
        EXPECT_THAT(memo.Read, Not(IsEmpty()));
        EXPECT_THAT(memo.Read, Each(note));
        EXPECT_EQ(ds_->FieldByName("NAME").AsString(), note.substr(0, 5));
    }
    EXPECT_THAT(IDs(), ElementsAre(1, 2));
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetRefreshTest, AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
