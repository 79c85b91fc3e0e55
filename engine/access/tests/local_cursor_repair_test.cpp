// Repair of a damaged table through the local cursor. Repair works on tables
// of a database file, so the tests connect to a stand-in for one: its tables
// keep their records in memory, may have records that cannot be read, may
// fail to write, and hand a table-level operation an object of its own that
// works on the same table, as a disk table's object works on the same files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/storage/memory_table_data.h"

namespace qvx::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the stand-in does wrong, for every table of the test.
struct Faults {
    std::set<int32_t> UnreadableIDs;  // records (by field 0) a fetch cannot read
    int WritesBeforeFailure = -1;     // inserts into a _REPAIRED_ table before one fails
};
Faults& TheFaults() {
    static Faults faults;
    return faults;
}

class FileTable : public TQVXMemoryTableData {
  public:
    explicit FileTable(TQVXDatabaseData* database) : TQVXMemoryTableData(database, 10) {
        IsInMemory = false;
    }
    uint8_t GetRecord(TQVXCursor& cursor, uint8_t mode) override {
        const uint8_t result = TQVXMemoryTableData::GetRecord(cursor, mode);
        if (result != kCursorRecordFound || !cursor.CurrentRecordBuffer) return result;
        TQVXVariant id;
        cursor.GetFieldValue(id, 0, true, true);
        if (!id.IsNull() && TheFaults().UnreadableIDs.count(id.GetAsInteger()))
            return kCursorRecordNotFound;
        return result;
    }
    bool InsertRecord(TQVXCursor*& cursor) override {
        Faults& faults = TheFaults();
        if (TableName().find("_REPAIRED_") != std::string::npos &&
            faults.WritesBeforeFailure >= 0 && faults.WritesBeforeFailure-- == 0)
            throw EQVXException(50102, "Cannot write page: no space left on device");
        return TQVXMemoryTableData::InsertRecord(cursor);
    }
};

// The object a table-level operation makes for itself: it works on the open
// table of that name.
class FileTableHandle : public TQVXTableData {
  public:
    FileTableHandle(TQVXDatabaseData* database, TQVXTableData& table)
        : TQVXTableData(database), table_(table) {}
    void DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force) override {
        table_.DeleteTable(session, dropForeignKeys, force);
    }
    void RenameTable(TQVXCursor* cursor, std::string_view newName) override {
        table_.RenameTable(cursor, newName);
    }

  private:
    TQVXTableData& table_;
};

class FileDatabase : public TQVXDatabaseData {
  public:
    explicit FileDatabase(const TQVXBaseSession& session) { DatabaseName = session.DatabaseFileName; }
    void ConnectSession(TQVXBaseSession& session) override {
        session.SessionID = GetFreeSessionID();
        TQVXDatabaseData::ConnectSession(session);
    }
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override {
        if (TQVXTableData* open = FindTableDataByName(cursor.TableName))
            return new FileTableHandle(this, *open);
        auto table = std::make_unique<FileTable>(this);
        table->SetTableName(cursor.TableName);
        AddTableData(table.get());
        return table.release();
    }
};

class LocalCursorRepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TheFaults() = Faults{};
        EngineDatabases().SetDiskDatabaseFactory(
            [](const TQVXBaseSession& session) { return new FileDatabase(session); });
        session_ = ConnectedSession("REPAIR", "/repair/results.qvx");
        // R: ID (AutoInc, primary key), NAME (Varchar 20), DATA (BLOB).
        TQVXFieldDefs fields;
        AddField(fields, "ID", 12);
        AddField(fields, "NAME", 2, 20);
        AddField(fields, "DATA", 31);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK_R", {"ID"}, true);
        TQVXConstraintDefs constraints;
        AddKeyConstraintOfIndex(*indexes.GetIndexDef(0), constraints);
        Cursor().CreateTable(&fields, &indexes, &constraints);
        TestCursor& c = Cursor();
        c.OpenAndLoad();
        for (int i = 1; i <= 10; ++i) {
            c.BeginInsert();
            c.InitRecord(c.CurrentRecordBuffer, true);
            c.SetText(1, "row " + std::to_string(i));
            IQVXLocalBLOBStream* data = c.OpenBLOB(true, 2, bomWrite);
            const std::string bytes(static_cast<size_t>(100 * i), static_cast<char>('a' + i));
            data->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            data->Modified = true;
            c.CloseBLOB(2);
            c.PostRecord(true);
            ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
        }
        cursor_.reset();
    }
    void TearDown() override {
        cursor_.reset();
        session_.reset();
        EngineDatabases().SetDiskDatabaseFactory({});
        TheFaults() = Faults{};
    }

    TestCursor& Cursor(bool exclusive = false) {
        if (!cursor_) {
            cursor_ = std::make_unique<TestCursor>();
            cursor_->Session = session_.get();
            cursor_->TableName = "R";
            cursor_->Exclusive = exclusive;
        }
        return *cursor_;
    }
    // "ID NAME size-of-DATA" of every record of R, by ID, read without faults.
    std::vector<std::string> Records() {
        const Faults saved = TheFaults();
        TheFaults().UnreadableIDs.clear();
        TestCursor reader;
        reader.Session = session_.get();
        reader.TableName = "R";
        reader.OpenAndLoad();
        std::vector<std::string> rows;
        reader.SetToBegin();
        while (reader.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            IQVXLocalBLOBStream* data = reader.OpenBLOB(false, 2, bomRead);
            rows.push_back(reader.Text(0) + " " + reader.Text(1) + " " +
                           std::to_string(data->GetSize()));
            reader.CloseBLOB(2);
        }
        std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        TheFaults() = saved;
        return rows;
    }
    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        session_->GetTableNames(names);
        return names;
    }
    static std::vector<std::string> Expected(std::initializer_list<int> ids) {
        std::vector<std::string> rows;
        for (int id : ids)
            rows.push_back(std::to_string(id) + " row " + std::to_string(id) + " " +
                           std::to_string(100 * id));
        return rows;
    }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_;
    std::unique_ptr<TestCursor> cursor_;
};

// The forward walk stops at the unreadable fourth record; the backward walk
// copies from the last record down to the fifth. Every readable record is
// copied once, with its BLOB, and the sequence continues after the largest ID.
TEST_F(LocalCursorRepairTest, EveryReadableRecordIsCopiedOnceAndTheNewTableTakesTheName) {
    TheFaults().UnreadableIDs = {4};
    std::string log;
    EXPECT_TRUE(Cursor(true).RepairTable(log, nullptr)) << log;
    EXPECT_THAT(log, HasSubstr("Error during table repairing. Cannot get records from first, "
                               "table: R\r\n"));
    EXPECT_THAT(log, HasSubstr("Cannot get record, PageNo = "));
    EXPECT_THAT(log, HasSubstr("talbeName = R - Native error: 11167"));
    EXPECT_THAT(log, Not(HasSubstr("from last")));
    cursor_.reset();

    TheFaults().UnreadableIDs.clear();
    EXPECT_EQ(Records(), Expected({1, 2, 3, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(TableNames(), std::vector<std::string>{"R"});

    TestCursor& c = Cursor();
    c.OpenAndLoad();
    c.Insert({"*", "row 11"});
    EXPECT_EQ(c.Text(0), "11") << "the sequence continues after the copied values";
}

// A write that fails while the copy runs (a full disk) keeps the damaged
// table with every record and drops the partial copy.
TEST_F(LocalCursorRepairTest, AFailedWriteKeepsTheDamagedTableAndDropsTheCopy) {
    TheFaults().UnreadableIDs = {8};
    TheFaults().WritesBeforeFailure = 3;
    std::string log;
    EXPECT_FALSE(Cursor(true).RepairTable(log, nullptr));
    EXPECT_THAT(log, HasSubstr("Error during table repairing. Cannot insert recird, table:R\r\n"));
    EXPECT_THAT(log, HasSubstr("no space left on device"));
    EXPECT_FALSE(cursor_->TableData) << "the damaged cursor is closed";
    cursor_.reset();

    EXPECT_EQ(Records(), Expected({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(TableNames(), std::vector<std::string>{"R"});
}

// A sequence that counts down continues below the smallest copied value.
TEST_F(LocalCursorRepairTest, ADescendingSequenceContinuesBelowTheSmallestCopiedValue) {
    TQVXFieldDefs fields;
    AddField(fields, "ID", 12);
    TQVXFieldDef& id = *fields.GetFieldDef(0);
    id.AutoIncIncrement = -1;
    id.AutoIncMinValue = -1000;
    id.AutoIncInitialValue = 0;
    AddField(fields, "N", 7);
    TestCursor creator;
    creator.Session = session_.get();
    creator.TableName = "S";
    creator.CreateTable(&fields, nullptr, nullptr);
    creator.Close();
    auto open = [&](bool exclusive) {
        auto c = std::make_unique<TestCursor>();
        c->Session = session_.get();
        c->TableName = "S";
        c->Exclusive = exclusive;
        return c;
    };
    {
        auto c = open(false);
        c->OpenAndLoad();
        for (int i = 1; i <= 5; ++i) c->Insert({"*", std::to_string(i)});
        ASSERT_EQ(c->Text(0), "-5");
    }
    TheFaults().UnreadableIDs = {-5};
    std::string log;
    EXPECT_TRUE(open(true)->RepairTable(log, nullptr)) << log;
    TheFaults().UnreadableIDs.clear();
    auto c = open(false);
    c->OpenAndLoad();
    EXPECT_EQ(c->GetRecordCount(), 4);
    c->Insert({"*", "6"});
    EXPECT_EQ(c->Text(0), "-5") << "the copy's smallest value was -4";
}

TEST_F(LocalCursorRepairTest, RepairNeedsExclusiveUseAndLeavesInMemoryTablesAlone) {
    std::string message;
    std::string log;
    EXPECT_EQ(EngineErrorOf([&] { Cursor(false).RepairTable(log, nullptr); }, &message), 11165);
    EXPECT_THAT(message, HasSubstr("Error - table 'R' is not opened in exclusive mode"));
    cursor_.reset();

    TestCursor memory;
    memory.Session = session_.get();
    memory.TableName = "NOWHERE";
    memory.InMemory = true;
    EXPECT_TRUE(memory.RepairTable(log, nullptr));
    EXPECT_EQ(log, "");
    EXPECT_EQ(Records().size(), 10u);
}

}  // namespace
}  // namespace qvx::testing
