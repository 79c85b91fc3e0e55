// A small in-memory dataset for the framework's tests: a table of rows kept in
// the order of an integer key (the first column, unique), shared by any number
// of datasets, with a cursor that stands on a key (or before the first / after
// the last row), filters through OnFilterRecord, a range on one column, and a
// master link that sets that range from a master field.
//
// Record buffer: one null byte per column, then each column's native value at
// its offset (D bytes in all), then the 4-byte key as the bookmark, then the
// bookmark flag; the calculated-field area follows (GetRecordSize() = D + 5).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace qvx::testing {

struct ColumnDef {
    std::string Name;
    TFieldType Type;
    int32_t Size = 0;
    bool Required = false;
};

// The rows of one table: record images of D bytes, ordered by their key.
struct MemTable {
    std::vector<ColumnDef> Columns;
    std::vector<int32_t> Offsets;  // of each column's value in an image
    int32_t ImageSize = 0;         // D
    std::map<int32_t, std::vector<uint8_t>> Rows;

    explicit MemTable(std::vector<ColumnDef> columns);
    std::vector<uint8_t> NewImage() const;  // every column null
    // Image of a row given as values (Null for null), for direct inserts.
    void Put(const std::vector<Variant>& values);
    static int32_t KeyOf(const uint8_t* image, const MemTable& t);
};

class TestDataSet : public TDataSet {
  public:
    TestDataSet(TComponent* owner, std::shared_ptr<MemTable> table);
    ~TestDataSet() override;
    std::string ClassName() const override { return "TestDataSet"; }

    MemTable& Table() { return *table_; }
    bool ReadOnly = false;
    // Makes the next InternalPost fail with a dataset error (once).
    bool FailNextPost = false;

    // Range on one column: only rows whose column equals the value are visible.
    void SetRange(int column, int32_t value);
    void CancelRange();
    bool HasRange() const { return rangeColumn_ >= 0; }

    // Master-detail: the range column follows the master's field(s) of
    // MasterFields (the first of them gives the value).
    TMasterDataLink MasterLink{this};
    int MasterRangeColumn = -1;
    void SetMasterSource(TDataSource* source);
    TDataSource* GetMasterSource() override { return MasterLink.DataSource(); }

    // Keys held by the ring, in ring order; -1 for a buffer without a
    // record (an inserted one).
    std::vector<int32_t> RingKeys();
    int RingActive() const { return ActiveRecord(); }
    int RingBufferCount() const { return BufferCount(); }
    // Puts the cursor on the active record and refetches the ring around it.
    void ResyncAtActive(TResyncMode mode) {
        UpdateCursorPos();
        Resync(mode);
    }
    int32_t CursorKey() const { return cursorKey_; }
    int CursorSpot() const { return cursor_; }

    bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
    Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) override;
    bool BookmarkValid(const uint8_t* bookmark) override;
    int CompareBookmarks(const uint8_t* b1, const uint8_t* b2) override;
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    void SetFiltered(bool value) override;
    void SetOnFilterRecord(TFilterRecordEvent value) override;
    void SetRecNo(int32_t value) override;

  protected:
    int32_t GetRecordSize() override { return table_->ImageSize + 5; }
    void InternalInitRecord(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    bool IsCursorOpen() override { return open_; }
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override { cursor_ = kBof; }
    void InternalLast() override { cursor_ = kEof; }
    void InternalPost() override;
    void InternalDelete() override;
    void InternalHandleException() override { HandleException(this); }
    bool GetCanModify() override { return !ReadOnly; }
    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    void DoOnNewRecord() override;

  private:
    static constexpr int kBof = -1, kOn = 0, kEof = 1;
    bool Visible(const std::vector<uint8_t>& image);
    std::vector<int32_t> VisibleKeys();
    std::optional<int32_t> FindRow(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
    void ReadRowIntoTemp(int32_t key, TRecordBuffer buffer);
    void MasterChanged();
    void MasterDisabled();

    std::shared_ptr<MemTable> table_;
    bool open_ = false;
    int cursor_ = kBof;  // kOn: on cursorKey_ (which may have been deleted since)
    int32_t cursorKey_ = 0;
    int rangeColumn_ = -1;
    int32_t rangeValue_ = 0;
};

// Native size of a column's value in a record image.
int32_t NativeSize(TFieldType type, int32_t size);

}  // namespace qvx::testing
