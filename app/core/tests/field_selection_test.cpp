// Selection field by field on a real results file, as Search Results and the
// report windows select: a row is selected when each chosen field holds its
// value; a null field holds no value (not a chosen one, not 0, not an empty
// text), while an open choice takes it.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/field_selection.h"
#include "app/core/tests/entry_fixture.h"

namespace qvx::app::testing {
namespace {

using ::testing::UnorderedElementsAre;

class FieldSelectionTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
        // A row of the sprint without a position (a runner who did not finish).
        AddRow("ResultsDetails", {{"Games", Variant(sprint_.Games)},
                                  {"Championship", Variant(sprint_.Championship)},
                                  {"Category", Variant(sprint_.Category)},
                                  {"Event", Variant(sprint_.Event)},
                                  {"Round", Variant(sprint_.Round)},
                                  {"HeatGroupNo", Variant(sprint_.HeatGroupNo)},
                                  {"Cnt", Variant(3)},
                                  {"Country", Variant(arc_)}});
    }

    // The (event, Cnt) of the rows the selection takes over the index
    // "key_position" (games, championship, category, event, round, heat,
    // position): ranged on the leading chosen fields, the others checked row
    // by row.
    static std::vector<std::pair<std::string, int32_t>> Selected(const TFieldSelection& selection) {
        TOwnTable rows("ResultsDetails", "key_position");
        selection.Apply(*rows);
        std::vector<std::pair<std::string, int32_t>> selected;
        for (; !rows->Eof(); rows->Next())
            if (selection.Matches(*rows))
                selected.emplace_back(rows->FieldByName("Event").AsString(),
                                      rows->FieldByName("Cnt").AsInteger());
        return selected;
    }

    static TFieldSelection ByPosition(std::optional<Variant> position) {
        return TFieldSelection({{"Games", Variant(14)},
                                {"Championship", std::nullopt},
                                {"Category", std::nullopt},
                                {"Event", std::nullopt},
                                {"Round", std::nullopt},
                                {"HeatGroupNo", std::nullopt},
                                {"Position", std::move(position)}});
    }
};

TEST_F(FieldSelectionTest, ANullFieldHoldsNoChosenValue) {
    EXPECT_THAT(Selected(ByPosition(Variant(1))),
                UnorderedElementsAre(std::pair<std::string, int32_t>{"100M", 1},
                                     std::pair<std::string, int32_t>{"4X100", 1}));
    EXPECT_THAT(Selected(ByPosition(Variant(0))), ::testing::IsEmpty());
    EXPECT_EQ(Selected(ByPosition(std::nullopt)).size(), 5u) << "an open position takes every row";

    TOwnTable rows("ResultsDetails", "key");
    ASSERT_TRUE(rows->FindKey(sprint_.RowValues(3)));
    const TField& position = rows->FieldByName("Position");
    ASSERT_TRUE(position.IsNull());
    for (const Variant& value : {Variant(1), Variant(0), Variant(std::string("")), Variant(std::string("1"))}) {
        EXPECT_FALSE(FieldHolds(position, value));
        EXPECT_FALSE(TFieldSelection({{"Position", value}}).Holds(*rows));
    }
}

}  // namespace
}  // namespace qvx::app::testing
