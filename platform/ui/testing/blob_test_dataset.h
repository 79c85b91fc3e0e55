// The framework's in-memory test dataset with BLOB columns (memos, pictures):
// each row's BLOB values live beside its record, keyed by the row's key (its
// first column) and the column; a record being edited or inserted works on a
// copy, which its post stores. Editing a record reads it again (its row and
// its BLOBs as stored now), as the database does, so a test can change a row
// behind the dataset's back as another user would. Test support for the
// controls, the gallery and the report engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/data/tests/test_dataset.h"

namespace qvx::testing {

class BlobTestDataSet : public TestDataSet {
  public:
    using TestDataSet::TestDataSet;
    ~BlobTestDataSet() override;
    std::string ClassName() const override { return "BlobTestDataSet"; }

    // Rows another user is changing: an edit of one is refused with the
    // dataset's record-busy error, as a database's record lock refuses it.
    std::set<int32_t> BusyKeys;

    // The stored BLOB of a row and column (0-based column of the table).
    void PutBlob(int32_t key, int column, std::string bytes);
    const std::string* StoredBlob(int32_t key, int column) const;

    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    bool GetFieldData(TField* field, void* buffer) override;

  protected:
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;

  private:
    // Whether field access now reads the record being edited or inserted.
    bool ReadingEdit();
    std::string* Value(TField* field, bool forWrite);

    std::map<std::pair<int32_t, int>, std::string> stored_;
    std::map<int, std::string> editing_;  // the edited record's BLOBs by column
    TRecordBuffer editBuffer_ = nullptr;
    std::string scratch_;
};

}  // namespace qvx::testing
