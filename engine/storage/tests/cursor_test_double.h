// A cursor whose slots do nothing but what the base operations under test
// need: InitRecord sets every null bit, and OpenBLOB / CloseBLOB serve BLOB
// values from a map of field numbers to bytes.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"

namespace qvx::testing {

// A read-only BLOB stream over a copy of some bytes; can fail on read.
class FakeBLOBStream : public IQVXLocalBLOBStream {
  public:
    // Takes the bytes by value and decides at construction whether reads fail, so later changes to
    // the cursor's map or flag do not reach a stream already open.
    FakeBLOBStream(std::vector<uint8_t> bytes, int32_t fieldNo, uint8_t openMode,
                   TQVXCursor& cursor, bool failRead)
        : bytes_(std::move(bytes)),
          fieldNo_(fieldNo),
          openMode_(openMode),
          cursor_(cursor),
          failRead_(failRead) {}

    // There is no object a reference could be bound to, so a call throws and the test fails
    // visibly.
    TQVXCompressedBLOBStream& CompressedStream() override {
        throw std::logic_error("no compressed stream in this double");
    }
    // The stream is its own storage, so reads through either interface share one position.
    TStream& StorageStream() override { return *this; }
    int32_t FieldNo() const override { return fieldNo_; }
    uint8_t OpenMode() const override { return openMode_; }
    TQVXCursor& Cursor() const override { return cursor_; }

    int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }
    void SetSize(int64_t) override {}
    // Copies at most what is left and may return less than asked. With 5 bytes, position 3 and
    // count 10 it returns 2, and the next call returns 0. The failure flag is checked first, so a
    // failing stream throws even when it is empty.
    int32_t Read(void* buffer, int32_t count) override {
        if (failRead_) throw EQVXException(99999, "read failed");
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - pos_);
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    // Adds the offset to the start, the current position or, for the remaining origin, the size. A
    // position past the end is accepted, and Read then returns 0.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        pos_ = (origin == soBeginning ? 0 : origin == soCurrent ? pos_ : GetSize()) + offset;
        return pos_;
    }

  private:
    std::vector<uint8_t> bytes_;
    int64_t pos_ = 0;
    int32_t fieldNo_;
    uint8_t openMode_;
    // The stream sits in this cursor's BLOBStreams, so the cursor outlives it and the reference
    // stays valid.
    TQVXCursor& cursor_;
    bool failRead_;
};

// Makes the abstract cursor usable in tests. Most overrides do nothing or return a fixed answer;
// the BLOB pair does real work and records its calls, so that tests can match openings against
// closings.
class StubCursor : public TQVXCursor {
  public:
    void CreateTable(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) override {}
    void DeleteTable(bool) override {}
    void EmptyTable() override {}
    void RenameTable(std::string_view) override {}
    bool RepairTable(int32_t, TQVXBaseSession*) override { return false; }
    void AddForeignKey(const TQVXConstraintDef&) override {}
    void DropConstraint(std::string_view, bool, int32_t) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&, TCompressionAlgorithm, uint8_t, int32_t, bool) override {}
    void GetSQLScript(int32_t, std::string&) override {}
    void LoadFieldDefs() override {}
    void Open(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) override {}
    void Close() override {}
    // Writes the null bits and nothing else; the field bytes keep whatever they held before. The
    // flag argument has no effect here.
    void InitRecord(uint8_t* recordBuffer, bool) override {
        SetAllFieldsNull(recordBuffer, TableFieldDefs.GetCount());
    }
    void AddIndex(const TQVXIndexDef&) override {}
    void DeleteIndex(std::string_view) override {}
    void DeleteAllIndexes() override {}
    bool FindIndexByColumns(const std::vector<std::string>&, const std::vector<std::string>&,
                            const std::vector<std::string>&, std::string&) override {
        return false;
    }
    void UnsupportedOperation1(int32_t, int32_t) override {}
    bool IsTemporaryTable() override { return Temporary; }
    bool IsInMemoryTable() override { return InMemory; }
    bool RecordExists() override { return false; }
    int64_t GetRecordCount() override { return 0; }
    // Every fetch reports the end of the table, which agrees with the record count of 0.
    uint8_t GetRecord(uint8_t) override { return kCursorAtEOF; }
    void SetRecNo(int64_t) override {}
    int64_t GetRecNo() override { return -1; }
    void BeginInsert() override {}
    void BeginEdit() override {}
    void CancelEdit(bool) override {}
    void PostRecord(bool) override {}
    void DeleteRecord() override {}
    bool DeleteRecords() override { return false; }
    void UpdateRecords(const std::vector<std::string>&, std::span<TQVXVariant* const>) override {}
    void ResetRecordBitmap() override {}
    void UnsupportedOperation2(int32_t, int32_t) override {}
    void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void SetFilter(std::string_view, bool, bool) override {}
    void ClearFilter() override {}
    bool Locate(const std::vector<std::string>&, std::span<TQVXVariant* const>, bool,
                bool) override {
        return false;
    }
    bool GotoKey(uint8_t) override { return false; }
    void CancelRange() override {}
    void SetRange(uint8_t*, uint8_t*, int32_t, int32_t, bool, bool) override {}
    // Keeps the pointer as given and evaluates nothing.
    void SetFilterExpression(IQVXExpression* expression) override { EngineFilter = expression; }

    IQVXLocalBLOBStream* OpenBLOB(bool, int32_t fieldNo, uint8_t openMode) override {
        ++blobOpens;
        openedFieldNos.push_back(fieldNo);
        // Looking up a number missing from the map adds an empty entry, so such a field opens as
        // an empty BLOB rather than failing. The stream receives a copy of the bytes.
        BLOBStreams.push_back(std::make_unique<FakeBLOBStream>(blobs[fieldNo], fieldNo, openMode,
                                                               *this, failBlobRead));
        // BLOBStreams keeps ownership. The returned pointer stays good when further streams are
        // added, and ends when CloseBLOB or CloseAllBLOBs removes its stream.
        return BLOBStreams.back().get();
    }
    void CloseBLOB(int32_t fieldNo) override {
        // Counted even if no stream matches, so a surplus close makes the two counters differ.
        ++blobCloses;
        for (auto it = BLOBStreams.begin(); it != BLOBStreams.end(); ++it)
            if ((*it)->FieldNo() == fieldNo) {
                // Erasing invalidates the iterator, so the function returns at once. If a field is
                // open twice, one call removes just the stream opened first.
                BLOBStreams.erase(it);
                return;
            }
    }
    // Leaves blobCloses alone, so streams dropped this way do not count as closed one by one.
    void CloseAllBLOBs(bool) override { BLOBStreams.clear(); }
    int64_t GetLastAutoIncValue(int32_t) override { return 0; }
    void SetLastAutoIncValue(int32_t, int64_t) override {}
    // The lock calls from here on report success or do nothing and keep no state, so unbalanced
    // locking goes unnoticed by this double.
    bool LockTable() override { return true; }
    bool UnlockTable() override { return true; }
    void LockTableInSMode(int32_t) override {}
    void UnlockTableInSMode(int32_t) override {}
    void LockTableInIRWMode(int32_t) override {}
    void UnlockTableInIRWMode(int32_t) override {}
    void LockTableInRWMode(int32_t) override {}
    void UnlockTableInRWMode(int32_t) override {}
    bool TryLockTableInSMode() override { return true; }
    bool TryUnlockTableInSMode() override { return true; }
    bool TryLockTableInIRWMode() override { return true; }
    bool TryUnlockTableInIRWMode() override { return true; }
    bool TryLockTableInRWMode() override { return true; }
    bool TryUnlockTableInRWMode() override { return true; }

    // BLOB values by the visible field number OpenBLOB receives.
    std::map<int32_t, std::vector<uint8_t>> blobs;
    // Keeps the order of the openings, repeats included, which lets a test check the visible
    // number chosen for each read.
    std::vector<int32_t> openedFieldNos;
    // Read at the moment a BLOB is opened, so it must be set before the call that is meant to
    // fail.
    bool failBlobRead = false;
    int blobOpens = 0;
    int blobCloses = 0;
};

}  // namespace qvx::testing
