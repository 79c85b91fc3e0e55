// The engine as the table-access layer runs it, for the local cursor's tests:
// fresh MEMORY and TEMP databases and the disk engine, the layer's own
// services registered (cursors, BLOB streams, expressions), a session of
// "MEMORY" or of a new disk file, and a fixture that runs each test on an
// in-memory, a temporary and a disk table (plain and AES-256 encrypted).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/expr_services.h"
#include "engine/access/local_blob_stream.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_cursor_services.h"
#include "engine/access/local_session.h"
#include "engine/access/tests/local_engine_support.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/access/tests/table_kind_test_support.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/temp_database_data.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing {

// A connected session of a database ("MEMORY" unless named).
inline std::unique_ptr<TQVXLocalSession> ConnectedSession(const std::string& database = "MEMORY",
                                                          const std::string& file = "") {
    auto session = std::make_unique<TQVXLocalSession>();
    session->DatabaseName = database;
    session->DatabaseFileName = file;
    session->SetConnected(true);
    return session;
}

// How long a disk session's locks wait: RetryCount tries, Delay milliseconds
// apart. Short by default, so that a test of a refusal ends quickly. The
// first session of a file in a process sets the wait of every later one.
struct DiskLockWait {
    int32_t RetryCount = 100;
    int32_t Delay = 1;
};

// A connected session of a disk file (made first when create), AES-256
// encrypted when a password is given.
inline std::unique_ptr<TQVXLocalSession> ConnectedDiskSession(const std::string& file,
                                                              const std::string& password = "",
                                                              bool create = true,
                                                              DiskLockWait wait = {},
                                                              bool exclusive = false) {
    auto session = std::make_unique<TQVXLocalSession>();
    session->Exclusive = exclusive;
    session->DatabaseName = "DISK";
    session->DatabaseFileName = file;
    session->PageSize = 4096;
    session->ExtentPageCount = 8;
    session->MaxSessionCount = 16;
    session->RandomSearchRetryCount = 10;
    session->RetryCount = wait.RetryCount;
    session->Delay = wait.Delay;
    if (!password.empty()) {
        session->CryptoInfo.CryptoAlgorithm = craRijndael_256;
        session->CryptoInfo.SetPassword(password);
    }
    if (create) session->CreateDatabase();
    session->SetConnected(true);
    return session;
}

inline void AddField(TQVXFieldDefs& fields, const std::string& name, uint8_t advancedType,
                     int32_t size = 0) {
    TQVXFieldDef* field = fields.AddFieldDef();
    field->Name = name;
    field->SetDataType(advancedType, size);
}

inline TQVXIndexDef& AddIndex(TQVXIndexDefs& indexes, const std::string& name,
                              const std::vector<std::string>& columns, bool primary = false) {
    TQVXIndexDef& index = *indexes.AddIndexDef();
    index.Name = name;
    index.Primary = primary;
    index.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        index.GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
    return index;
}

// Every kind, for the tests that hold on each engine.
inline auto AllTableKinds() {
    return ::testing::Values(TableKind::Memory, TableKind::Temporary, TableKind::Disk,
                             TableKind::DiskEncrypted);
}

// A cursor that owns its current record buffer, with helpers that read and
// write fields by table field number.
class TestCursor : public TQVXLocalCursor {
  public:
    ~TestCursor() override {
        try {
            Close();
        } catch (...) {
        }
        if (ownBuffer_) FreeRecordBuffer(ownBuffer_);
    }
    // Opens, loads the definitions and gives the cursor a record buffer.
    void OpenAndLoad() {
        Open(nullptr, nullptr, nullptr);
        LoadFieldDefs();
        GetIndexDefs();
        if (!ownBuffer_) ownBuffer_ = AllocRecordBuffer();
        std::memset(ownBuffer_, 0, static_cast<size_t>(RecordBufferSize));
        CurrentRecordBuffer = ownBuffer_;
    }
    void SetInt(int32_t fieldNo, std::optional<int32_t> value, uint8_t* buffer = nullptr) {
        TQVXVariant v;
        if (value) v.SetAsInteger(*value);
        SetValue(fieldNo, v, buffer);
    }
    void SetText(int32_t fieldNo, std::optional<std::string> value, uint8_t* buffer = nullptr) {
        TQVXVariant v;
        if (value) v.SetAsString(*value);
        SetValue(fieldNo, v, buffer);
    }
    // A field of the current record as text: "-" for null.
    std::string Text(int32_t fieldNo) {
        TQVXVariant v;
        GetFieldValue(v, fieldNo, true, true);
        return v.IsNull() ? "-" : v.GetAsString();
    }
    // Inserts a record whose fields are given as text ("-" null, "*" the
    // default InitRecord wrote), in table field order.
    void Insert(const std::vector<std::string>& values) {
        BeginInsert();
        InitRecord(CurrentRecordBuffer, true);
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == "*") continue;
            TQVXVariant v;
            if (values[i] != "-") {
                v.SetAsString(values[i]);
                v.CastTo(TableFieldDefs.GetFieldDef(static_cast<int32_t>(i))->BaseFieldType);
            }
            SetValue(static_cast<int32_t>(i), v, nullptr);
        }
        PostRecord(true);
        ASSERT_EQ(ErrorCode, kCursorNoError) << ErrorMessage;
    }
    // Field fieldNo of every record the cursor sees, in its order, from the start.
    std::vector<std::string> Column(int32_t fieldNo) {
        std::vector<std::string> out;
        SetToBegin();
        while (GetRecord(kCursorGetNext) == kCursorRecordFound) out.push_back(Text(fieldNo));
        return out;
    }

  private:
    void SetValue(int32_t fieldNo, const TQVXVariant& v, uint8_t* buffer) {
        uint8_t* target = buffer ? buffer : CurrentRecordBuffer;
        if (v.IsNull())
            SetFieldNull(target, fieldNo, true);
        else
            SetFieldValue(v, fieldNo, target, true);
    }
    uint8_t* ownBuffer_ = nullptr;
};

// An unopened cursor on a table of the session's database (MEMORY, TEMP or
// the session's disk file).
inline std::unique_ptr<TestCursor> CursorOn(TQVXBaseSession& session, const std::string& table,
                                            TableKind kind = TableKind::Memory) {
    auto cursor = std::make_unique<TestCursor>();
    cursor->Session = &session;
    cursor->TableName = table;
    cursor->InMemory = kind == TableKind::Memory;
    cursor->Temporary = kind == TableKind::Temporary;
    return cursor;
}

// Each test runs on a table in MEMORY and on one in TEMP (and on disk files
// where the suite is instantiated with them). Table "T": ID (Integer), NAME
// (Varchar 20), N (Integer); index "BY_N" on N.
class LocalCursorTableTest : public ::testing::TestWithParam<TableKind> {
  protected:
    void SetUp() override {
        if (OnDisk(GetParam()))
            session_ = ConnectedDiskSession(
                dir_.File("cursor.qvx"), GetParam() == TableKind::DiskEncrypted ? "k3y phrase" : "");
        else
            session_ = ConnectedSession();
    }

    bool Temporary() const { return GetParam() == TableKind::Temporary; }

    // A cursor on the table (the same table for every cursor of this test).
    std::unique_ptr<TestCursor> NewCursor() {
        std::unique_ptr<TestCursor> cursor = CursorOn(*session_, tableName_, GetParam());
        cursor->Exclusive = exclusive_;
        return cursor;
    }
    // Index and field changes need a disk table opened exclusively.
    void ExclusiveOnDisk() { exclusive_ = OnDisk(GetParam()); }
    bool Exists(const std::string& name) { return session_->TableExists(name); }

    // Creates T with its index and opens the test's cursor on it.
    TestCursor& CreateT(const std::vector<std::vector<std::string>>& rows = {}) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "NAME", 2, 20);
        AddField(fields, "N", 7);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BY_N", {"N"});
        // The creator keeps a temporary table alive until a cursor opens it.
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->LoadingFromStream = true;
        creator->CreateTable(&fields, &indexes, nullptr);
        tableName_ = creator->TableName;  // TEMP names its tables itself
        cursor_ = NewCursor();
        cursor_->OpenAndLoad();
        creator.reset();
        for (const auto& row : rows) cursor_->Insert(row);
        return *cursor_;
    }

    LocalEngine engine_;
    TTempDir dir_;
    std::unique_ptr<TQVXLocalSession> session_;
    std::string tableName_ = "T";
    bool exclusive_ = false;
    std::unique_ptr<TestCursor> cursor_;
};

}  // namespace qvx::testing
