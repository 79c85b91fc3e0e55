// The null rules of the three MATCH kinds and the renaming of the other table
// in a table's foreign keys and actions.
#include "engine/storage/foreign_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"

namespace qvx {
namespace {

class ForeignKeyNullsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"ID", "F1", "F2"}) {
            TQVXFieldDef* field = Fields.AddFieldDef();
            field->Name = name;
            field->SetDataType(BaseToAdvancedFieldType(bftInt32), 0);
            field->ObjectID = 100 + Fields.GetCount();
        }
        Key.Name = "FK";
        Key.Columns = {{"F1", Fields.GetFieldDef(1)->ObjectID},
                       {"F2", Fields.GetFieldDef(2)->ObjectID}};
    }
    // Null bits of F1 and F2; ID is never null.
    TQVXForeignKeyNulls Nulls(uint8_t match, bool null1, bool null2) {
        std::vector<uint8_t> record(16, 0);
        SetFieldNull(record.data(), 1, null1);
        SetFieldNull(record.data(), 2, null2);
        Key.MatchType = match;
        return CheckForeignKeyNulls(Fields, record.data(), Key, "T");
    }

    TQVXFieldDefs Fields;
    TQVXConstraintDefForeignKey Key;
};

TEST_F(ForeignKeyNullsTest, EachMatchKindHasItsNullRule) {
    using enum TQVXForeignKeyNulls;
    struct Case {
        uint8_t match;
        bool null1, null2;
        TQVXForeignKeyNulls expected;
    } cases[] = {
        {mtSimple, false, false, Check}, {mtSimple, true, false, Skip},
        {mtSimple, true, true, Skip},    {mtFull, false, false, Check},
        {mtFull, true, false, Partial},  {mtFull, false, true, Partial},
        {mtFull, true, true, Skip},      {mtPartial, false, false, Check},
        {mtPartial, true, false, Check}, {mtPartial, true, true, Skip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.match) << c.null1 << c.null2);
        EXPECT_EQ(Nulls(c.match, c.null1, c.null2), c.expected);
    }
    // Without columns only SIMPLE looks the key up.
    Key.Columns.clear();
    EXPECT_EQ(Nulls(mtSimple, false, false), Check);
    EXPECT_EQ(Nulls(mtFull, false, false), Skip);
    EXPECT_EQ(Nulls(mtPartial, false, false), Skip);
}

TEST_F(ForeignKeyNullsTest, UnknownMatchKindAndColumnAreErrors) {
    try {
        Nulls(3, false, false);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11421);
        EXPECT_EQ(e.Message(),
                  "Error checking constraint foreign key 'FK' in table 'T' - invalid "
                  "match type = 3 - Native error: 11421");
    }
    Key.Columns[1].FieldID = 999;
    try {
        Nulls(mtSimple, false, false);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11422);
        EXPECT_EQ(
            e.Message(),
            "Error checking constraint foreign key 'FK' in table 'T' - invalid "
            "column specification, column index = 1, column object id = 999 - Native error: 11422");
    }
}

TEST(ForeignKeyRenameTest, OtherTableRenamedAndTemporaryPrefixRemoved) {
    TQVXConstraintDefs defs;
    TQVXConstraintDefForeignKey* toOld = defs.AddForeignKey();
    toOld->Name = "QVXFKTNP_FK1";
    toOld->TableName = "old";
    toOld->ConstraintName = "qvxfktnp_FK1_Action";
    TQVXConstraintDefForeignKeyAction* fromOther = defs.AddForeignKeyAction();
    fromOther->Name = "FK2_Action";
    fromOther->TableName = "OTHER";
    fromOther->ConstraintName = "QVXFKTNP_FK2";
    TQVXConstraintDefPrimary* primary = defs.AddPrimary();
    primary->Name = "QVXFKTNP_PK";

    RenameReferencedTableInDefs(defs, "OLD", std::string(300, 'N'));
    EXPECT_EQ(toOld->TableName, std::string(255, 'N'));
    EXPECT_EQ(toOld->Name, "FK1");
    EXPECT_EQ(toOld->ConstraintName, "FK1_Action");
    EXPECT_EQ(fromOther->TableName, "OTHER");
    EXPECT_EQ(fromOther->ConstraintName, "FK2");
    EXPECT_EQ(primary->Name, "QVXFKTNP_PK");

    fromOther->Name = "QVXFKTNP_";
    try {
        RenameReferencedTableInDefs(defs, "X", "Y");
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11585);
        EXPECT_EQ(e.Message(),
                  "Invalid foreign key tempoaray name = QVXFKTNP_ - Native error: 11585");
    }
}

}  // namespace
}  // namespace qvx
