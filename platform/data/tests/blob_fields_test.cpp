// BLOB fields read and write their value through the dataset's BLOB stream:
// a dataset that keeps one memo per row beside its records, edited in a copy
// until the post.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/data/fields.h"
#include "platform/data/stream.h"
#include "string_stream.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// The memo text of each row lives in memos, keyed by the row's Id.
class MemoDataSet : public TestDataSet {
  public:
    using TestDataSet::TestDataSet;
    // A row without an entry has a null memo.
    std::map<int32_t, std::string> memos;
    std::string editing;  // the memo of the record in edit or insert

    // During edit or insert every stream, reading or writing, works on the editing copy, so the
    // memo field sees its own unposted changes.
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
        if (mode != bmRead && State() != dsEdit && State() != dsInsert)
            DatabaseError("Dataset not in edit or insert mode", this);
        if (State() == dsEdit || State() == dsInsert) {
            // bmWrite starts from empty text; the other modes keep what is there.
            if (mode == bmWrite) editing.clear();
            return std::make_unique<StringStream>(editing);
        }
        static std::string empty;
        auto it = memos.find(FieldByName("Id").AsInteger());
        // The browse stream gets a copy, so it does not work on the stored memo itself. The copy
        // is a member because the stream refers to the string and outlives this call; the next
        // browse stream overwrites it.
        scratch_ = it != memos.end() ? it->second : empty;
        return std::make_unique<StringStream>(scratch_);
    }
    // For a BLOB field the result only says whether there is a value, and buffer is left
    // untouched. Empty text counts as null while editing.
    bool GetFieldData(TField* field, void* buffer) override {
        if (!field->IsBlob()) return TestDataSet::GetFieldData(field, buffer);
        if (State() == dsEdit || State() == dsInsert) return !editing.empty();
        return memos.count(FieldByName("Id").AsInteger()) != 0;
    }

  protected:
    void InternalEdit() override {
        auto it = memos.find(FieldByName("Id").AsInteger());
        // Cancel needs no undo for the memo, since memos changes only in InternalPost.
        editing = it != memos.end() ? it->second : std::string();
    }
    void InternalInsert() override { editing.clear(); }
    void InternalPost() override {
        TestDataSet::InternalPost();
        int32_t id = FieldByName("Id").AsInteger();
        // Empty text removes the entry, so after the post the row reads as null, just as it did
        // during the edit.
        if (editing.empty())
            memos.erase(id);
        else
            memos[id] = editing;
    }

  private:
    std::string scratch_;
};

// Row 1 has no memo and row 2 has one, which covers the null and the filled case in browse state.
// Row 2 then goes through a cancelled edit, a posted value, a clear and a load from a stream, with
// the stored text checked along the way.
TEST(BlobFields, MemoValueGoesThroughTheBlobStreamAndLandsOnPost) {
    TComponent owner(nullptr);
    auto table = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Comments", ftMemo}});
    table->Put({1});
    table->Put({2});
    auto* ds = new MemoDataSet(&owner, table);
    ds->memos[2] = "second row";
    ds->Open();
    auto& memo = static_cast<TMemoField&>(ds->FieldByName("Comments"));
    EXPECT_EQ(memo.ClassName(), "TMemoField");
    EXPECT_TRUE(memo.IsBlob());
    EXPECT_EQ(memo.DataSize(), 0);
    EXPECT_TRUE(memo.IsNull());
    EXPECT_EQ(memo.DisplayText(), "(memo)");
    EXPECT_EQ(memo.AsString(), "");
    EXPECT_THROW(memo.SetAsString("x"), EDatabaseError);  // browse state
    ds->Next();
    EXPECT_EQ(memo.AsString(), "second row");
    // Capitals mark a memo with text; the null memo of row 1 showed lower case.
    EXPECT_EQ(memo.DisplayText(), "(MEMO)");
    EXPECT_EQ(memo.Text(), "second row");
    ds->Edit();
    memo.SetAsString("changed");
    EXPECT_EQ(memo.AsString(), "changed");
    ds->Cancel();
    EXPECT_EQ(memo.AsString(), "second row");
    ds->Edit();
    memo.SetValue(Variant("posted"));
    ds->Post();
    EXPECT_EQ(ds->memos.at(2), "posted");
    ds->Edit();
    memo.Clear();
    ds->Post();
    // Clearing and posting removes the entry instead of storing an empty string.
    EXPECT_EQ(ds->memos.count(2), 0u);
    std::string source = "from a stream";
    StringStream in(source);
    ds->Edit();
    memo.LoadFromStream(in);
    ds->Post();
    std::string out;
    StringStream sink(out);
    memo.SaveToStream(sink);
    // The field is back in browse state here, so this reads the posted text and not the editing
    // copy.
    EXPECT_EQ(out, "from a stream");
    EXPECT_EQ(memo.AsBytes().size(), source.size());
}

}  // namespace
}  // namespace qvx::testing
