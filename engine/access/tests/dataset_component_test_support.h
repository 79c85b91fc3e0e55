// The dataset component's tests: a started engine, a database component of
// "MEMORY" or "TEMP", a table "PEOPLE" made through a cursor and kept alive by
// a keeper cursor, and a dataset class that opens that table.
//
// PEOPLE: ID Integer (primary index PK), NAME Varchar 20 (index BY_NAME),
// CITY WideVarchar 20, N Integer, SCORE Single, SMALL ShortInt, BORN Date,
// SEEN DateTime, NOTE Memo, PHOTO BLOB, STAMP TimeStamp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_blob_stream.h"
#include "engine/access/dataset_component.h"
#include "engine/access/definition_converters.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/access/tests/table_kind_test_support.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "platform/data/data_source.h"
#include "platform/data/fields.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing::dataset {

inline auto AllTableKinds() {
    return ::testing::Values(TableKind::Memory, TableKind::Temporary, TableKind::Disk);
}

// Opens TableName of its database, with IndexName active when given.
class TestDataSet : public TQVXDataSet {
  public:
    using TQVXDataSet::TQVXDataSet;
    ~TestDataSet() override { CloseBeforeDestroy(); }

    std::string TableName;
    std::string IndexName;
    int CursorsMade = 0;

    using TQVXDataSet::BufferCount;
    using TQVXDataSet::CalcFieldsSize;
    using TQVXDataSet::GetRecordSize;
    using TQVXDataSet::KeyBuffers;
    using TQVXDataSet::SwitchToIndex;

  protected:
    TQVXLocalCursor* CreateHandle() override {
        auto cursor = std::make_unique<TQVXLocalCursor>();
        cursor->Session = Database()->LocalSession();
        cursor->TableName = TableName;
        cursor->InMemory = SameDefinitionName(DatabaseName(), "MEMORY");
        cursor->Temporary = SameDefinitionName(DatabaseName(), "TEMP");
        cursor->DesignMode = DesignTimeMode;
        cursor->Open(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        cursor->GetIndexDefs();
        if (!IndexName.empty()) cursor->SetIndexName(IndexName);
        ++CursorsMade;
        return cursor.release();
    }
};

// A control that shows `buffers` rows of a dataset (a grid): a data link
// through a data source of its own, detached when it goes.
class GridLink {
  public:
    GridLink(TDataSet* dataSet, int buffers) : source_(nullptr) {
        source_.SetDataSet(dataSet);
        link_.SetBufferCount(buffers);
        link_.SetDataSource(&source_);
    }
    ~GridLink() { link_.SetDataSource(nullptr); }
    GridLink(const GridLink&) = delete;
    GridLink& operator=(const GridLink&) = delete;

  private:
    TDataSource source_;
    TDataLink link_;
};

class DataSetTest : public ::testing::TestWithParam<TableKind> {
  protected:
    void SetUp() override {
        StartEngine();
        owner_ = std::make_unique<TComponent>(nullptr);
        database_ = new TQVXDatabase(owner_.get());
        database_->SetDatabaseName(DatabaseName());
        if (Disk()) {
            database_->SetDatabaseFileName(DiskFile());
            database_->CreateDatabase();
        }
        database_->SetConnected(true);
        CreatePeople();
        ds_ = NewDataSet("People");
    }

    void TearDown() override {
        owner_.reset();
        keeper_.reset();
        keeperSession_.reset();
        StopEngine();
    }

    bool Temporary() const { return GetParam() == TableKind::Temporary; }
    bool Disk() const { return GetParam() == TableKind::Disk; }
    std::string DatabaseName() const {
        return Disk() ? "RESULTS" : Temporary() ? "TEMP" : "MEMORY";
    }
    std::string DiskFile() const { return dir_.File("results.qvx"); }

    TestDataSet* NewDataSet(const std::string& name) {
        auto* ds = new TestDataSet(owner_.get());
        ds->SetName(name);
        ds->SetDatabaseName(DatabaseName());
        ds->TableName = tableName_;
        return ds;
    }

    // Appends rows {ID, NAME, N} through the dataset (opened when closed).
    void Fill(const std::vector<std::tuple<int32_t, std::string, std::optional<int32_t>>>& rows,
              TestDataSet* ds = nullptr) {
        ds = ds ? ds : ds_;
        if (!ds->Active()) ds->Open();
        for (const auto& [id, name, n] : rows) {
            ds->Append();
            ds->FieldByName("ID").SetAsInteger(id);
            ds->FieldByName("NAME").SetAsString(name);
            if (n) ds->FieldByName("N").SetAsInteger(*n);
            ds->Post();
        }
    }

    // Field "ID" of every record from the first one, in the dataset's order.
    std::vector<int32_t> IDs(TestDataSet* ds = nullptr) {
        ds = ds ? ds : ds_;
        std::vector<int32_t> ids;
        ds->First();
        while (!ds->Eof()) {
            ids.push_back(ds->FieldByName("ID").AsInteger());
            ds->Next();
        }
        return ids;
    }

    int32_t CurrentID(TestDataSet* ds = nullptr) {
        return (ds ? ds : ds_)->FieldByName("ID").AsInteger();
    }

    TTempDir dir_;
    std::unique_ptr<TComponent> owner_;
    TQVXDatabase* database_ = nullptr;
    TestDataSet* ds_ = nullptr;
    std::string tableName_ = "PEOPLE";
    std::unique_ptr<TQVXLocalSession> keeperSession_;
    std::unique_ptr<TQVXLocalCursor> keeper_;

  private:
    void CreatePeople() {
        TQVXFieldDefs fields;
        auto add = [&](const char* name, uint8_t type, int32_t size = 0) {
            TQVXFieldDef* f = fields.AddFieldDef();
            f->Name = name;
            f->SetDataType(type, size);
        };
        add("ID", 7);
        add("NAME", 2, 20);
        add("CITY", 4, 20);
        add("N", 7);
        add("SCORE", 20);
        add("SMALL", 5);
        add("BORN", 25);
        add("SEEN", 27);
        add("NOTE", 33);
        add("PHOTO", 31);
        add("STAMP", 28);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        auto index = [&](const char* name, const char* column, bool primary) {
            TQVXIndexDef& def = *indexes.AddIndexDef();
            def.Name = name;
            def.Primary = primary;
            def.Unique = primary;
            def.SetColumnCount(1);
            def.GetColumn(0).FieldName = column;
            AddKeyConstraintFromIndexDef(def, constraints);
        };
        index("PK", "ID", true);
        index("BY_NAME", "NAME", false);
        // The keeper holds the table (a temporary one goes with its last
        // cursor); the creator keeps it until the keeper is open.
        auto cursorOnTable = [&] {
            auto cursor = std::make_unique<TQVXLocalCursor>();
            cursor->Session = keeperSession_.get();
            cursor->TableName = tableName_;
            cursor->InMemory = GetParam() == TableKind::Memory;
            cursor->Temporary = Temporary();
            return cursor;
        };
        keeperSession_ = std::make_unique<TQVXLocalSession>();
        keeperSession_->DatabaseName = DatabaseName();
        if (Disk()) {
            keeperSession_->DatabaseFileName = DiskFile();
            keeperSession_->RetryCount = 100;
            keeperSession_->Delay = 1;
        }
        keeperSession_->SetConnected(true);
        std::unique_ptr<TQVXLocalCursor> creator = cursorOnTable();
        creator->LoadingFromStream = true;
        creator->CreateTable(&fields, &indexes, &constraints);
        tableName_ = creator->TableName;
        keeper_ = cursorOnTable();
        keeper_->Open(nullptr, nullptr, nullptr);
    }
};

}  // namespace qvx::testing::dataset
