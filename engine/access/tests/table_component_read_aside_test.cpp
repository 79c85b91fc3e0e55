// Reading records aside through the table component, as a grid does: any
// record by bookmark and every record in order, while the component keeps its
// current record and its cursor goes on from where the ring says; and the
// component's own operations right after it (a post's refetch, an edit, a
// delete, a refresh) still work on the record they mean. A search aside
// finds what Locate finds without touching a record being typed.
#include "engine/access/tests/table_component_test_support.h"

namespace qvx::testing::table {
namespace {

class TableReadAsideTest : public TableKindTest {
  protected:
    void SetUp() override {
        TableKindTest::SetUp();
        people_ = OpenStandard();
        Fill(*people_, StandardRows());
        people_->First();
        for (int i = 0; i < 6; ++i) {
            bookmarks_.push_back(people_->GetBookmark());
            people_->Next();
        }
        people_->First();
    }
    std::string NameAside(int row) {
        std::string name = "<gone>";
        people_->ReadAside(bookmarks_[static_cast<size_t>(row)],
                           [&] { name = people_->FieldByName("NAME").AsString(); });
        return name;
    }
    TQVXTable* people_ = nullptr;
    std::vector<TBookmark> bookmarks_;
};

TEST_P(TableReadAsideTest, ReadsAnyRecordAndLeavesTheCurrentOne) {
    people_->MoveBy(2);
    EXPECT_EQ(NameAside(5), "fay");
    EXPECT_EQ(NameAside(0), "ann");
    EXPECT_EQ(CurrentID(*people_), 3);
    people_->Next();
    EXPECT_EQ(CurrentID(*people_), 4);
    people_->Prior();
    people_->Prior();
    EXPECT_EQ(CurrentID(*people_), 2);
    std::vector<int32_t> seen;
    people_->ScanAside({}, [&](const TBookmark&) {
        seen.push_back(people_->FieldByName("ID").AsInteger());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CurrentID(*people_), 2);
    people_->Next();
    EXPECT_EQ(CurrentID(*people_), 3);
}

TEST_P(TableReadAsideTest, APostARefreshAnEditAndADeleteAfterAReadAsideMeanTheirOwnRecord) {
    people_->MoveBy(1);
    people_->Edit();
    people_->FieldByName("NAME").SetAsString("bea");
    EXPECT_EQ(NameAside(4), "eve");  // while editing
    people_->Post();
    EXPECT_EQ(NameAside(3), "dan");  // right after the post
    EXPECT_EQ(people_->FieldByName("NAME").AsString(), "bea");
    EXPECT_EQ(NameAside(1), "bea");
    people_->Refresh();
    EXPECT_EQ(CurrentID(*people_), 2);
    EXPECT_EQ(people_->FieldByName("NAME").AsString(), "bea");
    EXPECT_EQ(NameAside(5), "fay");
    people_->Edit();
    people_->FieldByName("CITY").SetAsString("Tromso");
    people_->Post();
    EXPECT_EQ(NameAside(0), "ann");
    people_->Delete();
    EXPECT_EQ(IDs(*people_), (std::vector<int32_t>{1, 3, 4, 5, 6}));
    people_->First();
    people_->Next();
    EXPECT_EQ(people_->FieldByName("CITY").AsString(), "Oslo");  // 3 kept its own
    bool read = people_->ReadAside(bookmarks_[1], [] {});
    EXPECT_FALSE(read);  // the deleted record
}

// LocateAside finds the record Locate finds (the same options and order),
// as stored: a record being edited or inserted is neither posted nor
// cancelled nor moved, and the post that follows stores what was typed.
TEST_P(TableReadAsideTest, ASearchAsideFindsWhatLocateFindsAndLeavesARecordBeingTyped) {
    struct TSearch {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
    };
    const TSearch searches[] = {
        {"NAME", Variant("dan"), {}},
        {"NAME", Variant("E"), TLocateOptions{loCaseInsensitive, loPartialKey}},
        {"CITY", Variant("oslo"), TLocateOptions{loCaseInsensitive}},
        {"CITY;ID", Variant::ArrayOf({Variant("Oslo"), Variant(3)}), {}},
        {"NAME", Variant("zed"), {}},
    };
    auto nameOf = [&](const TBookmark& bookmark) {
        std::string name = "<none>";
        people_->ReadAside(bookmark, [&] { name = people_->FieldByName("NAME").AsString(); });
        return name;
    };
    for (const TSearch& search : searches) {
        SCOPED_TRACE(search.Fields);
        people_->Last();
        const std::string located =
            people_->Locate(search.Fields, search.Values, search.Options) ? people_->FieldByName("NAME").AsString() : "<none>";
        people_->First();
        EXPECT_EQ(nameOf(people_->LocateAside(search.Fields, search.Values, search.Options)), located);
        EXPECT_EQ(CurrentID(*people_), 1) << "not moved";
    }

    for (const bool inserted : {false, true}) {
        SCOPED_TRACE(inserted ? "inserted" : "edited");
        people_->First();
        people_->Next();
        if (inserted) {
            people_->Insert();
            people_->FieldByName("ID").SetAsInteger(7);
        } else {
            people_->Edit();
        }
        people_->FieldByName("NAME").SetAsString(inserted ? "gus" : "bea");
        const TDataSetState state = people_->State();
        EXPECT_EQ(nameOf(people_->LocateAside("NAME", Variant("dan"), {})), "dan");
        EXPECT_TRUE(people_->LocateAside("NAME", Variant(inserted ? "gus" : "bea"), {}).empty())
            << "what is typed is not stored";
        if (!inserted) {
            EXPECT_EQ(nameOf(people_->LocateAside("ID", Variant(2), {})), "bob") << "the stored name";
        }
        EXPECT_EQ(people_->State(), state);
        EXPECT_TRUE(people_->Modified());
        EXPECT_EQ(people_->FieldByName("NAME").AsString(), inserted ? "gus" : "bea");
        people_->Post();
        EXPECT_EQ(CurrentID(*people_), inserted ? 7 : 2);
        EXPECT_EQ(nameOf(people_->LocateAside("NAME", Variant(inserted ? "gus" : "bea"), {})),
                  inserted ? "gus" : "bea");
    }
    EXPECT_EQ(IDs(*people_), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

INSTANTIATE_TEST_SUITE_P(Tables, TableReadAsideTest, ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

}  // namespace
}  // namespace qvx::testing::table
