// Disk tables end to end without the table-access layer: sessions of a disk
// database with real transactions, the storage tests' cursor (which finds a
// session's disk database by its file name), and the results-row table the
// tests and helper programs share.
//
//     DiskTableEngine engine;                    // services, disk engine
//     engine.CreateDatabase(path);
//     DiskTableSession session(path);            // connected
//     CreateResultsTable(session, "RESULTS");
//     MemoryTableCursor cursor(session, "RESULTS");
//     cursor.Open(nullptr, nullptr, nullptr);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cipher/cipher.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/foundation/exception.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/memory_table_cursor.h"
#include "engine/storage/tests/session_test_double.h"
#include "engine/storage/transaction.h"

namespace qvx::testing {

// Lock waits are RetryCount x Delay ms. The default, 40 ms, is for a session
// whose refusal is the point and comes while the other side holds its lock by
// handshake. A session that must get a lock another process holds only for a
// while waits as an application does: minutes (Patient), which no loaded
// machine reaches, so that only a lock that is never let go fails a test.
struct DiskSessionOptions {
    std::string Password;  // empty: not encrypted
    uint8_t CryptoAlgorithm = craRijndael_256;
    uint8_t CryptoMode = acmCBC;
    bool Exclusive = false;
    int32_t RetryCount = 20;
    int32_t Delay = 2;
    int32_t MaxSessionCount = 8;
    int32_t PageSize = 4096;  // of a new file

    static constexpr int32_t kPatientWaitMs = 5 * 60 * 1000;
    static DiskSessionOptions Patient() {
        DiskSessionOptions options;
        options.RetryCount = kPatientWaitMs / options.Delay;
        return options;
    }
};

// A session of a disk database file, connected for its lifetime, whose
// transactions are the storage core's.
class DiskTableSession : public TestSession {
  public:
    explicit DiskTableSession(const std::string& file, const DiskSessionOptions& options = {}) {
        Configure(*this, file, options);
        TQVXDatabaseData* database = EngineDatabases().FindDiskDatabase(file);
        if (!database) database = EngineDatabases().NewDiskDatabase(*this);
        try {
            database->ConnectSession(*this);
        } catch (...) {
            database->ReleaseIfUnused();
            throw;
        }
        Database = static_cast<TQVXDiskDatabaseData*>(database);
    }
    ~DiskTableSession() override {
        try {
            if (Transaction) Rollback();
        } catch (...) {
        }
        try {
            Database->DisconnectSession(*this);
            Database->ReleaseIfUnused();
        } catch (...) {
        }
    }

    static void Configure(TQVXBaseSession& session, const std::string& file,
                          const DiskSessionOptions& options) {
        session.DatabaseFileName = file;
        session.Exclusive = options.Exclusive;
        session.RetryCount = options.RetryCount;
        session.Delay = options.Delay;
        session.MaxSessionCount = options.MaxSessionCount;
        session.PageSize = options.PageSize;
        session.ExtentPageCount = 8;
        session.RandomSearchRetryCount = 10;
        if (!options.Password.empty()) {
            session.CryptoInfo.CryptoAlgorithm = options.CryptoAlgorithm;
            session.CryptoInfo.CryptoMode = options.CryptoMode;
            session.CryptoInfo.SetPassword(options.Password);
        }
    }

    bool InTransaction() override { return Transaction != nullptr; }
    void StartTransaction() override {
        Transaction = std::make_unique<TQVXTransaction>(*this, *Database);
    }
    void Commit(bool flush) override {
        std::unique_ptr<TQVXTransaction> ending = std::move(Transaction);
        ending->Commit(flush);
    }
    void Rollback() override {
        std::unique_ptr<TQVXTransaction> ending = std::move(Transaction);
        ending->Rollback();
    }
    TQVXTransaction* ActiveTransaction() override { return Transaction.get(); }

    TQVXDiskDatabaseData* Database = nullptr;
    std::unique_ptr<TQVXTransaction> Transaction;
};

// The engine with the storage tests' table-access services and the disk
// engine installed, for as long as the object lives.
class DiskTableEngine {
  public:
    DiskTableEngine() {
        ResetEngine();
        RegisterTableAccessServices({&Services, &Services, nullptr, nullptr, &Services});
        InstallMemoryDatabase();
        InstallDiskDatabase();
        InstallDiskTables();
    }
    ~DiskTableEngine() {
        ResetEngine();
        RegisterTableAccessServices({});
        SetDiskTableDataFactory(nullptr);
    }
    DiskTableEngine(const DiskTableEngine&) = delete;
    DiskTableEngine& operator=(const DiskTableEngine&) = delete;

    static void CreateDatabase(const std::string& file, const DiskSessionOptions& options = {}) {
        TestSession creator;
        DiskTableSession::Configure(creator, file, options);
        TQVXDiskDatabaseData().CreateDatabase(creator);
    }

    MemoryTableAccessServices Services;
};

// ---------------------------------------------------------------- the results table

// Fields: 0 ID int32, 1 ATHLETE string(40), 2 EVENT fixed char(8), 3 MARK
// int32, 4 NOTES BLOB (zlib). Indexes: PK primary on ID, BY_ATHLETE on
// ATHLETE, BY_MARK on MARK.
enum ResultsField : int32_t { kID = 0, kAthlete = 1, kEvent = 2, kMark = 3, kNotes = 4 };

inline void AddResultsField(TQVXFieldDefs& fields, const std::string& name, uint8_t baseType,
                            int32_t size) {
    TQVXFieldDef* field = fields.AddFieldDef();
    field->Name = name;
    field->SetDataType(BaseToAdvancedFieldType(baseType), size);
}

inline void AddResultsIndex(TQVXIndexDefs& indexes, const std::string& name,
                            const std::string& field, bool primary) {
    TQVXIndexDef& index = *indexes.AddIndexDef();
    index.Name = name;
    index.Primary = primary;
    index.SetColumnCount(1);
    index.GetColumn(0).FieldName = field;
}

inline void CreateResultsTable(TQVXBaseSession& session, const std::string& name,
                               bool withIndexes = true) {
    TQVXFieldDefs fields;
    AddResultsField(fields, "ID", bftInt32, 0);
    AddResultsField(fields, "ATHLETE", bftString, 40);
    AddResultsField(fields, "EVENT", bftFixedChar, 8);
    AddResultsField(fields, "MARK", bftInt32, 0);
    AddResultsField(fields, "NOTES", bftBlob, 0);
    fields.GetFieldDef(kNotes)->BlobCompressionAlgorithm = caZLIB;
    fields.GetFieldDef(kNotes)->BlobCompressionMode = 6;
    fields.GetFieldDef(kNotes)->BlobBlockSize = 4096;
    TQVXIndexDefs indexes;
    if (withIndexes) {
        AddResultsIndex(indexes, "PK", "ID", true);
        AddResultsIndex(indexes, "BY_ATHLETE", "ATHLETE", false);
        AddResultsIndex(indexes, "BY_MARK", "MARK", false);
    }
    TQVXConstraintDefs constraints;
    MemoryTableCursor creator(session, name);
    creator.CreateTable(&fields, &indexes, &constraints);
}

// Whether the code is a refusal by a lock another process (or session) held
// for longer than the refused one's wait: a table, record or "Tables" lock,
// or the free-space byte a header read or a commit takes.
// The page objects of the cache someone holds pinned: in the shared list
// and outside it.
inline int32_t PinnedPageCount(const TQVXPageManager& pages) {
    int32_t count = pages.HeldPageCount();
    for (int32_t i = 0; i < pages.GetSharedPages().Count(); ++i)
        count += pages.GetSharedPages()[i]->GetUseCount() > 0;
    return count;
}

inline bool IsLockRefusal(int32_t code) {
    switch (code) {
        case 10533:
        case 10552:
        case 10558:
        case 10561:
        case 10562:
        case 10583:
        case 10589:
        case 10796:
        case 10800:
        case 10826:
        case 10827:
        case 10828:
        case 10829:
        case 10831:
        case 11281:
        case 11699:
        case 11702:
        case 11704:
            return true;
        default:
            return false;
    }
}

// One results row as the tests compare it.
struct ResultRow {
    int32_t ID = 0;
    std::string Athlete;
    std::string Event;
    int32_t Mark = 0;
    std::string Notes;
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

inline void PrintTo(const ResultRow& row, std::ostream* out) {
    *out << "{" << row.ID << " '" << row.Athlete << "' '" << row.Event << "' " << row.Mark
         << " notes " << row.Notes.size() << (row.Notes.empty() ? ' ' : row.Notes[0]) << "}";
}

inline ResultRow MakeRow(int32_t id, int32_t variant = 0) {
    ResultRow row;
    row.ID = id;
    row.Athlete = "Athlete " + std::to_string((id * 7 + variant) % 97);
    row.Event = id % 2 ? "100m" : "LJ";
    row.Mark = (id * 31 + variant * 13) % 1000;
    // Every fourth row has no notes; some are long enough for a page chain.
    if (id % 4 != 0)
        row.Notes = std::string(static_cast<size_t>((id * 37 + variant) % 9000 + 1),
                                static_cast<char>('a' + (id + variant) % 26));
    return row;
}

inline void FillRow(MemoryTableCursor& cursor, const ResultRow& row) {
    cursor.SetInt32(kID, row.ID);
    cursor.SetText(kAthlete, row.Athlete);
    cursor.SetText(kEvent, row.Event);
    cursor.SetInt32(kMark, row.Mark);
    cursor.WriteBLOB(kNotes, row.Notes);
}

inline ResultRow ReadRow(MemoryTableCursor& cursor) {
    ResultRow row;
    row.ID = cursor.GetInt32(kID);
    row.Athlete = cursor.GetText(kAthlete);
    row.Event = cursor.GetText(kEvent);
    row.Mark = cursor.GetInt32(kMark);
    row.Notes = cursor.ReadBLOB(kNotes);
    return row;
}

// Fills the record the cursor is editing and posts it; raises what the table
// raised, EQVXException(1) when the cursor reports a failure. A refused row
// is cancelled, which frees the BLOB it wrote.
inline void FillAndPostRow(MemoryTableCursor& cursor, const ResultRow& row, bool insert) {
    try {
        FillRow(cursor, row);
        cursor.PostRecord(insert);
    } catch (...) {
        cursor.CancelEdit(false);
        throw;
    }
    if (cursor.ErrorCode != kCursorNoError) {
        cursor.CancelEdit(false);
        throw EQVXException(1, cursor.ErrorMessage);
    }
}

// Posts a new row (see FillAndPostRow).
inline void InsertRow(MemoryTableCursor& cursor, const ResultRow& row) {
    cursor.BeginInsert();
    FillAndPostRow(cursor, row, true);
}

// Moves to the row with the ID (through PK); false when there is none.
inline bool FindRow(MemoryTableCursor& cursor, int32_t id) {
    cursor.SetIndexName("PK");
    cursor.PrepareGotoKey(1);
    cursor.SetInt32(kID, id, cursor.GotoKeyBuffer);
    return cursor.GotoKey(1);
}

inline void UpdateRow(MemoryTableCursor& cursor, const ResultRow& row) {
    if (!FindRow(cursor, row.ID)) throw EQVXException(2, "row to update not found");
    cursor.BeginEdit();
    FillAndPostRow(cursor, row, false);
}

inline void DeleteRow(MemoryTableCursor& cursor, int32_t id) {
    if (!FindRow(cursor, id)) throw EQVXException(2, "row to delete not found");
    cursor.DeleteRecord();
    if (cursor.ErrorCode != kCursorNoError) throw EQVXException(1, cursor.ErrorMessage);
}

// Every row in the order of the index ("" for storage order).
inline std::vector<ResultRow> ScanRows(MemoryTableCursor& cursor, const std::string& index = "") {
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    std::vector<ResultRow> rows;
    while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) rows.push_back(ReadRow(cursor));
    return rows;
}

inline std::map<int32_t, ResultRow> RowsByID(const std::vector<ResultRow>& rows) {
    std::map<int32_t, ResultRow> byID;
    for (const ResultRow& row : rows) byID[row.ID] = row;
    return byID;
}

}  // namespace qvx::testing
