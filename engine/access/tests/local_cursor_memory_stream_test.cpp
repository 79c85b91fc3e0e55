// A MEMORY table's saved image loaded for a local cursor: rows, index order,
// the NOT NULL constraint and the auto-increment sequence come back under
// every codec and are read and posted through local cursors; an image that
// cannot load leaves the open table as it was; the round trip through the
// layer's cursor services once the cursor's stream form is built. The
// storage core checks the image itself byte by byte over its doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/local_cursor_services.h"
#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/memory_table_loader.h"

namespace qvx::testing::core {
namespace {

constexpr uint8_t kAutoIncInteger = 12;

// "Athletes": ID auto-increment primary key, NAME NOT NULL with index BY_NAME, N.
class LocalCursorMemoryStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        fields.GetFieldDef(kID)->SetDataType(kAutoIncInteger, 0);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddIndex(indexes, "PK", {"ID"}, true, true, &constraints);
        AddIndex(indexes, "BY_NAME", {"NAME"}, false);
        TQVXConstraintDefNotNull& required = *constraints.AddNotNull();
        required.Name = "NAME_REQUIRED";
        required.TargetName = "NAME";
        RowCursor creator(*session_, "Athletes", TableKind::Memory);
        creator.Open(&fields, &indexes, &constraints);
        const char* names[] = {"Zatopek", "Bikila", "Nurmi", "Owens", "Coe"};
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Insert(creator, names[i], i % 3 == 2 ? std::nullopt : std::optional(i * 7)),
                      kCursorNoError)
                << creator->ErrorMessage;
        // A deleted slot the image keeps free.
        ASSERT_EQ(creator.Seek(2), kCursorRecordFound);
        ASSERT_EQ(creator.Delete(), kCursorNoError);
    }

    // A new record with the next auto-increment ID.
    static int32_t Insert(RowCursor& cursor, const std::string& name, std::optional<int32_t> n) {
        return cursor.InsertWith([&] {
            TQVXVariant value;
            if (!name.empty()) value.SetAsString(name);
            cursor->SetFieldValue(value, kName, nullptr, true);
            cursor.SetInt(kN, n);
        });
    }

    // Rows through a fresh cursor in an index's order ("" storage order).
    std::vector<Row> Rows(const std::string& index = "") {
        RowCursor reader(*session_, "Athletes", TableKind::Memory);
        reader.Open();
        reader->GetIndexDefs();
        reader->SetIndexName(index);
        return reader.Rows();
    }
    std::vector<std::string> Names(const std::string& index) {
        std::vector<std::string> names;
        for (const Row& row : Rows(index)) names.push_back(row.Name);
        return names;
    }

    TQVXMemoryTableData& Table() {
        auto* table = static_cast<TQVXMemoryTableData*>(
            EngineDatabases().MemoryDatabase()->FindTableDataByName("Athletes"));
        if (!table) throw std::logic_error("no table Athletes");
        return *table;
    }

    // What a table loaded from the image must hold: the rows, both indexes
    // serving at once, the constraint, and the sequence going on.
    void ExpectLoadedTableHolds(const std::vector<Row>& before) {
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(Names("BY_NAME"), (std::vector<std::string>{"Coe", "Nurmi", "Owens", "Zatopek"}));
        EXPECT_EQ(Rows("PK"), before);
        RowCursor writer(*session_, "Athletes", TableKind::Memory);
        writer.Open();
        ASSERT_EQ(Insert(writer, "Keino", 3), kCursorNoError) << writer->ErrorMessage;
        EXPECT_EQ(writer.Current().ID, before.back().ID + 1);
        EXPECT_EQ(Insert(writer, "", 1), kCursorConstraintCheckFailed) << "NAME is still NOT NULL";
    }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("MEMORY");
};

class LocalCursorMemoryStreamCodecTest
    : public LocalCursorMemoryStreamTest,
      public ::testing::WithParamInterface<TCompressionAlgorithm> {};

TEST_P(LocalCursorMemoryStreamCodecTest, AnImageLoadedForALocalCursorHoldsEverything) {
    const std::vector<Row> before = Rows();
    ASSERT_EQ(before.size(), 4u);
    TQVXMemoryStream image;
    Table().SaveToStream(image, GetParam(), 6, 0, false);
    Table().DeleteTable(session_.get(), false, false);

    RowCursor loader(*session_, "", TableKind::Memory);
    image.SetPosition(0);
    LoadMemoryTableFromStream(*EngineDatabases().MemoryDatabase(), *loader, image);
    EXPECT_EQ(loader->TableName, "Athletes");
    EXPECT_EQ(image.Position(), image.Size());
    ExpectLoadedTableHolds(before);
}

INSTANTIATE_TEST_SUITE_P(Compression, LocalCursorMemoryStreamCodecTest,
                         ::testing::Values(caNone, caZLIB, caBZIP, caPPM));

// Every cut of the image is refused and costs the open table nothing: its
// object, rows and memory stay as they were.
TEST_F(LocalCursorMemoryStreamTest, AnImageThatCannotLoadLeavesTheOpenTableAsItWas) {
    TQVXMemoryStream image;
    Table().SaveToStream(image, caZLIB, 6, 0, false);
    const std::vector<uint8_t> bytes(image.Memory(), image.Memory() + image.Size());
    const std::vector<Row> current = Rows();
    TQVXMemoryTableData* const open = &Table();
    for (size_t size = 0; size < bytes.size(); size += 1 + size / 8) {
        SCOPED_TRACE(size);
        TQVXMemoryStream cut;
        if (size > 0) cut.WriteBuffer(bytes.data(), static_cast<int32_t>(size));
        cut.SetPosition(0);
        RowCursor loader(*session_, "", TableKind::Memory);
        const int64_t memory = MemoryManager().MemoryUsed();
        EXPECT_ANY_THROW(
            LoadMemoryTableFromStream(*EngineDatabases().MemoryDatabase(), *loader, cut));
        EXPECT_EQ(MemoryManager().MemoryUsed(), memory);
        EXPECT_EQ(&Table(), open);
        EXPECT_EQ(Rows(), current);
        if (HasFailure()) return;
    }
}

// The stream form as the layer's services hand it on: the table saved
// through its open cursor, loaded again through a new one.
TEST_F(LocalCursorMemoryStreamTest, TheCursorServicesSaveAndLoadTheTable) {
    RowCursor cursor(*session_, "Athletes", TableKind::Memory);
    cursor.Open();
    TQVXMemoryStream image;
    const RaisedError saved = Raise(
        [&] { LocalCursorServicesInstance().SaveToStream(*cursor, image, caZLIB, 6, 0, true); });
    if (saved.Message.find(": not built") != std::string::npos) {
        GTEST_SKIP() << "the local cursor's stream form is not built yet";
    }
    ASSERT_EQ(saved.Code, 0) << saved.Message;
    const std::vector<Row> before = Rows();
    cursor->Close();
    Table().DeleteTable(session_.get(), false, false);

    RowCursor loader(*session_, "", TableKind::Memory);
    image.SetPosition(0);
    LocalCursorServicesInstance().LoadFromStream(*loader, image);
    EXPECT_EQ(loader->TableName, "Athletes");
    ExpectLoadedTableHolds(before);
}

}  // namespace
}  // namespace qvx::testing::core
