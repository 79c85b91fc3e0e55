// The table SQL script of a real cursor on a MEMORY table: the rows as the
// cursor reads them, BLOBs through read streams, and the cursor's position and
// record buffer as they were, also when reading a BLOB fails.
#include "engine/access/table_sql_script_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/tests/memory_table_cursor.h"

namespace qvx::testing {
namespace {

// Drives GetCursorSQLScript against a three-field table held in a memory session, then checks both
// the text and the cursor it was read from. SetUp creates the table and inserts ID 2 before ID 1,
// so index order and insertion order differ. A test calls StandOn to choose a record and take a
// snapshot, runs the script, then calls ExpectCursorAsBefore, which is meaningful only after
// StandOn.
class TableSQLScriptCursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQVXFieldDefs fields;
        // The type codes appear in the script as INTEGER for 7, STRING (10) for 2 and BLOB for 31.
        for (auto [name, type, size] :
             {std::tuple{"ID", 7, 0}, {"Name", 2, 10}, {"Photo", 31, 0}}) {
            TQVXFieldDef* f = fields.AddFieldDef();
            f->Name = name;
            f->SetDataType(static_cast<uint8_t>(type), size);
        }
        TQVXIndexDefs indexes;
        TQVXIndexDef& pk = *indexes.AddIndexDef();
        pk.Name = "PK";
        pk.Primary = true;
        pk.SetColumnCount(1);
        pk.GetColumn(0).FieldName = "ID";
        TQVXConstraintDefs constraints;
        // A short-lived cursor creates the table in the session. The cursor under test then opens
        // it by name.
        MemoryTableCursor(session_, "T").CreateTable(&fields, &indexes, &constraints);
        cursor_ = std::make_unique<MemoryTableCursor>(session_, "T");
        cursor_->Open(nullptr, nullptr, nullptr);
        cursor_->SetIndexName("PK");
        // As the local cursor does on opening: each shown field names its table field.
        for (int32_t i = 0; i < cursor_->VisibleFieldDefs.GetCount(); ++i)
            cursor_->VisibleFieldDefs.GetFieldDef(i)->TableFieldNo = i;
        // The row with ID 2 has an empty name and no photo, and both come out as NULL. The three
        // photo bytes of ID 1 become AQID in Base64.
        Insert(2, "", "");
        Insert(1, "O'Neil", std::string("\x01\x02\x03", 3));
    }

    void Insert(int32_t id, const std::string& name, const std::string& photo) {
        cursor_->BeginInsert();
        cursor_->SetInt32(0, id);
        cursor_->SetText(1, name);
        if (!photo.empty()) cursor_->WriteBLOB(2, photo);
        cursor_->PostRecord(true);
        // A fatal assertion here leaves only Insert, so SetUp would still go on to its next row.
        ASSERT_EQ(cursor_->ErrorCode, kCursorNoError) << cursor_->ErrorMessage;
    }

    // Puts the cursor on the record with the ID and snapshots its state.
    void StandOn(int32_t id) {
        cursor_->SetToBegin();
        while (cursor_->GetRecord(kCursorGetNext) == kCursorRecordFound)
            if (cursor_->GetInt32(0) == id) break;
        // Both the buffer's address and a copy of its bytes are kept: the address shows whether
        // the buffer was swapped, the copy whether its content changed.
        buffer_ = cursor_->CurrentRecordBuffer;
        bytes_.assign(buffer_, buffer_ + cursor_->RecordBufferSize);
        position_ = cursor_->SavePosition();
    }

    void ExpectCursorAsBefore() {
        EXPECT_EQ(cursor_->CurrentRecordBuffer, buffer_);
        EXPECT_EQ(0, std::memcmp(cursor_->CurrentRecordBuffer, bytes_.data(), bytes_.size()));
        EXPECT_EQ(cursor_->CurrentRecordID, position_.CurrentRecordID);
        EXPECT_EQ(cursor_->BOF, position_.BOF);
        EXPECT_EQ(cursor_->EOF_, position_.EOF_);
        // A stream opened for a BLOB must be gone by now, whether the script succeeded or threw.
        EXPECT_TRUE(cursor_->BLOBStreams.empty());
    }

    // Members are destroyed in reverse order, so the cursor goes before its session and the
    // session before the engine.
    MemoryEngine engine_;
    MemoryTableSession session_;
    std::unique_ptr<MemoryTableCursor> cursor_;
    uint8_t* buffer_ = nullptr;
    std::vector<uint8_t> bytes_;
    TQVXCursorPosition position_;
};

TEST_F(TableSQLScriptCursorTest, RowsComeInTheCursorsOrderAndThePositionComesBack) {
    // ID 2 is the last record in PK order, so the script has to move back to reach ID 1 and then
    // return.
    StandOn(2);
    std::string script;
    GetCursorSQLScript(*cursor_, kSQLScriptData | kSQLScriptBlobData | kSQLScriptBrackets, script);
    EXPECT_EQ(script,
              "INSERT INTO MEMORY [T] VALUES (\r\n\t1,\r\n\t'O''Neil',\r\n\tTOBLOB "
              "('AQID',MIME64)\r\n);\r\n"
              "INSERT INTO MEMORY [T] VALUES (\r\n\t2,\r\n\tNULL,\r\n\tNULL\r\n);\r\n");
    ExpectCursorAsBefore();

    // Without the BLOB flag the INSERT names its columns and leaves Photo out. The string still
    // holds the first script, so this also checks that it is replaced.
    GetCursorSQLScript(*cursor_, kSQLScriptTableDefinition | kSQLScriptIndexes | kSQLScriptData,
                       script);
    EXPECT_EQ(script,
              "CREATE TABLE MEMORY T (\r\n\tID INTEGER,\r\n\tName STRING (10),\r\n\tPhoto BLOB "
              "BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,\r\n"
              "PRIMARY KEY PK (ID)\r\n);\r\n"
              "INSERT INTO MEMORY T (ID, Name) VALUES (\r\n\t1,\r\n\t'O''Neil'\r\n);\r\n"
              "INSERT INTO MEMORY T (ID, Name) VALUES (\r\n\t2,\r\n\tNULL\r\n);\r\n");
    ExpectCursorAsBefore();
}

TEST_F(TableSQLScriptCursorTest, AFailedBlobReadStillPutsThePositionBack) {
    StandOn(1);
    // A projection that hides the BLOB field: it cannot be read through a stream.
    cursor_->VisibleFieldDefs.Delete(2);
    std::string script;
    try {
        GetCursorSQLScript(*cursor_, kSQLScriptData | kSQLScriptBlobData, script);
        // Without this line a call that returned normally would pass the try block unnoticed.
        ADD_FAILURE() << "no refusal";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10737);
    }
    ExpectCursorAsBefore();
}

TEST(TableSQLScriptOptionsTest, BitsFollowTheOrderOfTheFlags) {
    for (int32_t bits = 0; bits < 128; ++bits)
        EXPECT_EQ(SQLScriptOptionsToBits(SQLScriptOptionsFromBits(bits)), bits);
    // The round trip above would also pass if both functions swapped the same two bits. Testing
    // one flag alone ties its bit to its member.
    const TQVXSQLScriptOptions o = SQLScriptOptionsFromBits(kSQLScriptDropIndexes);
    EXPECT_TRUE(o.IncludeDropIndexes);
    EXPECT_FALSE(o.IncludeTableDefinition || o.IncludeDropTable || o.IncludeIndexes ||
                 o.IncludeData || o.IncludeBlobData || o.UseBrackets);
}

}  // namespace
}  // namespace qvx::testing
