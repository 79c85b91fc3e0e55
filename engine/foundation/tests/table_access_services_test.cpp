/*
 * Checks that service implementations registered as a set of pointers are the ones the accessor
 * functions hand back, and that an accessor whose pointer is not set raises
 * ETableAccessServiceMissing. The doubles record the arguments they receive so that a test can
 * compare them with what it passed in. Registration is shared by the whole process, so it has to
 * be cleared between tests.
 */
#include "engine/foundation/table_access_services.h"

#include <gtest/gtest.h>

#include "engine/foundation/memory_stream.h"

namespace qvx {
namespace {

// Doubles that record what the lower layers hand over.
class TRecordingCursorServices : public IQVXLocalCursorServices {
  public:
    TQVXCursor* CreateLocalCursor() override { return Created; }
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& tableData) override {
        // Only addresses are kept and nothing is read through them, which lets the test pass
        // references to storage that holds no real cursor or table.
        LastCursor = &cursor;
        LastTable = &tableData;
    }
    void SaveState(TQVXCursor& cursor) override { LastCursor = &cursor; }
    void RestoreState(TQVXCursor& cursor) override { LastCursor = &cursor; }
    void LoadFromStream(TQVXCursor& cursor, TStream& stream) override {
        LastCursor = &cursor;
        LastStream = &stream;
    }
    void SaveToStream(TQVXCursor& cursor, TStream& stream, TCompressionAlgorithm algorithm,
                      uint8_t mode, int32_t headerOption, bool ignoreOpenCursors) override {
        LastCursor = &cursor;
        LastStream = &stream;
        // The braces fill Options by position, so this list has to follow the order in which its
        // fields are declared.
        LastOptions = {algorithm, mode, headerOption, ignoreOpenCursors};
    }

    struct Options {
        TCompressionAlgorithm Algorithm = caNone;
        uint8_t Mode = 0;
        int32_t HeaderOption = 0;
        bool IgnoreOpenCursors = false;
    };
    TQVXCursor* Created = nullptr;
    TQVXCursor* LastCursor = nullptr;
    TQVXTableData* LastTable = nullptr;
    TStream* LastStream = nullptr;
    Options LastOptions;
};

class TEmptyExpression : public IQVXExpression {
  public:
    void BuildReferencedKeyCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                     const TQVXConstraintDefForeignKey&) override {}
    void BuildReferencingRowsCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                       const TQVXConstraintDefForeignKeyAction&) override {}
    bool EvaluateAsBoolean() override { return false; }
    void SetRecordBuffer(uint8_t*) override {}
    bool IsEmpty() const override { return true; }
    bool HasOverlongStringEquality() const override { return false; }
    void ExtractIndexScanConditions(const TQVXIndexDefs&, TQVXScanSearchConditionArray&,
                                    TQVXExtractedConditions&) override {}
    void AddCondition(TQVXExprNode*) override {}
};

class TExpressionServices : public IQVXExpressionServices {
  public:
    // Every call makes a new object that the caller owns, while the counter shows that the call
    // reached this double.
    std::unique_ptr<IQVXExpression> CreateExpression() override {
        ++Created;
        return std::make_unique<TEmptyExpression>();
    }
    int Created = 0;
};

class TableAccessServices : public ::testing::Test {
  protected:
    // The doubles are locals of a test body, so a registration left in place would point at
    // destroyed objects when the next test runs. TearDown also runs after a failed assertion.
    void TearDown() override { RegisterTableAccessServices({}); }
};

TEST_F(TableAccessServices, AServiceCalledBeforeRegistrationIsAStartUpFault) {
    // Registering an empty set first makes the result independent of whatever was registered
    // earlier in the process.
    RegisterTableAccessServices({});
    EXPECT_THROW(LocalCursorServices(), ETableAccessServiceMissing);
    EXPECT_THROW(LocalBLOBStreamServices(), ETableAccessServiceMissing);
    EXPECT_THROW(ExpressionServices(), ETableAccessServiceMissing);
    EXPECT_THROW(DataSetServices(), ETableAccessServiceMissing);
    EXPECT_THROW(SchemaConverterServices(), ETableAccessServiceMissing);
}

TEST_F(TableAccessServices, RegisteredImplementationsReceiveTheCalls) {
    TRecordingCursorServices cursors;
    TExpressionServices expressions;
    TQVXTableAccessServices services;
    services.LocalCursors = &cursors;
    services.Expressions = &expressions;
    RegisterTableAccessServices(services);
    EXPECT_EQ(GetTableAccessServices().LocalCursors, &cursors);
    // The check is made per service: two pointers are set, yet asking for a third service still
    // raises.
    EXPECT_THROW(DataSetServices(), ETableAccessServiceMissing);

    auto expression = ExpressionServices().CreateExpression();
    EXPECT_TRUE(expression->IsEmpty());
    EXPECT_EQ(expressions.Created, 1);

    // The cursor and table types belong to the storage core; only their
    // addresses travel through here.
    alignas(16) char cursorBytes[16], tableBytes[16];
    auto* cursor = reinterpret_cast<TQVXCursor*>(cursorBytes);
    auto* table = reinterpret_cast<TQVXTableData*>(tableBytes);
    cursors.Created = cursor;
    EXPECT_EQ(LocalCursorServices().CreateLocalCursor(), cursor);
    LocalCursorServices().OpenOnTableData(*cursor, *table);
    EXPECT_EQ(cursors.LastTable, table);
    TQVXMemoryStream stream;
    // Each option differs from its default in Options, and 6 and 77 differ from each other, so a
    // dropped argument or a swap of mode and header option would show.
    LocalCursorServices().SaveToStream(*cursor, stream, caZLIB, 6, 77, true);
    EXPECT_EQ(cursors.LastStream, &stream);
    EXPECT_EQ(cursors.LastOptions.Algorithm, caZLIB);
    EXPECT_EQ(cursors.LastOptions.Mode, 6);
    EXPECT_EQ(cursors.LastOptions.HeaderOption, 77);
    EXPECT_TRUE(cursors.LastOptions.IgnoreOpenCursors);

    // A new registration replaces the whole set rather than merging into it, so the expression
    // service disappears too.
    RegisterTableAccessServices({});
    EXPECT_THROW(ExpressionServices(), ETableAccessServiceMissing);
}

}  // namespace
}  // namespace qvx
