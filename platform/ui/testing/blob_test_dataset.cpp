/*
 * Adds blob columns to the in-memory test dataset, holding their bytes in a map by record key and
 * column. Starting an edit copies the record's blobs to editing_, and streams opened for writing
 * change only that copy. Post puts the copy back under the record's key, while cancel just drops
 * it. Value chooses between the two maps for streams and null tests alike.
 */
#include "platform/ui/testing/blob_test_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/fields.h"
#include "platform/data/tests/string_stream.h"

namespace qvx::testing {

BlobTestDataSet::~BlobTestDataSet() {
    // Closed here, while this class's overrides and maps still exist; in the base destructor
    // virtual calls would no longer reach them.
    CloseBeforeDestroy();
}

void BlobTestDataSet::PutBlob(int32_t key, int column, std::string bytes) {
    // The column must be the field's FieldNo less one, as Value looks it up that way.
    stored_[{key, column}] = std::move(bytes);
}

const std::string* BlobTestDataSet::StoredBlob(int32_t key, int column) const {
    auto it = stored_.find({key, column});
    return it != stored_.end() ? &it->second : nullptr;
}

bool BlobTestDataSet::ReadingEdit() {
    // The buffer is compared as well as the state, because other rows may be read during an edit,
    // and those must show their stored blobs.
    return (State() == dsEdit || State() == dsInsert) && GetActiveRecordBuffer() == editBuffer_;
}

std::string* BlobTestDataSet::Value(TField* field, bool forWrite) {
    int column = field->FieldNo() - 1;
    if (ReadingEdit()) {
        auto it = editing_.find(column);
        if (it == editing_.end()) {
            // Reading a blob that was never set leaves no entry behind; writing makes an empty one
            // to fill.
            if (!forWrite) return nullptr;
            it = editing_.emplace(column, std::string()).first;
        }
        return &it->second;
    }
    if (forWrite) DatabaseError("Dataset not in edit or insert mode", this);
    auto it = stored_.find({Fields()[0]->AsInteger(), column});
    return it != stored_.end() ? &it->second : nullptr;
}

std::unique_ptr<TStream> BlobTestDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode == bmRead) {
        std::string* value = Value(field, false);
        // A missing blob reads as an empty stream. The bytes are copied, so reading leaves the
        // stored value alone.
        scratch_ = value != nullptr ? *value : std::string();
        return std::make_unique<StringStream>(scratch_);
    }
    std::string* value = Value(field, true);
    // Only bmWrite starts from nothing; any other writing mode keeps the bytes already there.
    if (mode == bmWrite) value->clear();
    return std::make_unique<StringStream>(*value);
}

bool BlobTestDataSet::GetFieldData(TField* field, void* buffer) {
    if (!field->IsBlob()) return TestDataSet::GetFieldData(field, buffer);
    if (GetActiveRecordBuffer() == nullptr) return false;
    std::string* value = Value(field, false);
    // A blob of no bytes counts as null, just like a missing one.
    return value != nullptr && !value->empty();
}

void BlobTestDataSet::InternalEdit() {
    int32_t key = Fields()[0]->AsInteger();
    // A test lists a key in BusyKeys to play a record locked by someone else; the error comes
    // before anything is changed.
    if (BusyKeys.count(key) != 0)
        throw ERecordBusyError("Error editing record: the record is locked by another session");
    // As a database reads the record again when its edit starts: the row as
    // stored now, whatever another user changed since it was fetched.
    auto row = Table().Rows.find(key);
    if (row != Table().Rows.end())
        std::memcpy(ActiveBuffer(), row->second.data(), row->second.size());
    // Takes in all blobs of the record, including those the edit won't touch, because InternalPost
    // erases the stored ones and writes back from here.
    editing_.clear();
    for (auto& [slot, bytes] : stored_)
        if (slot.first == key) editing_[slot.second] = bytes;
    editBuffer_ = ActiveBuffer();
}

void BlobTestDataSet::InternalInsert() {
    editing_.clear();
    editBuffer_ = ActiveBuffer();
}

void BlobTestDataSet::InternalCancel() {
    editing_.clear();
    editBuffer_ = nullptr;
}

void BlobTestDataSet::InternalPost() {
    int32_t oldKey = 0;
    bool editing = State() == dsEdit;
    // The key from before the edit lies in the 4 bytes after the row image. It is read before the
    // base class posts.
    if (editing) std::memcpy(&oldKey, ActiveBuffer() + Table().ImageSize, 4);
    TestDataSet::InternalPost();
    int32_t key = Fields()[0]->AsInteger();
    // Removes the blobs under the old key, so a record whose key goes from 5 to 7 leaves none
    // under 5. An insert has no old key and erases nothing.
    for (auto it = stored_.begin(); it != stored_.end();)
        it = editing && it->first.first == oldKey ? stored_.erase(it) : std::next(it);
    // Empty blobs are not stored, so StoredBlob returns null for them after the post.
    for (auto& [column, bytes] : editing_)
        if (!bytes.empty()) stored_[{key, column}] = bytes;
    editing_.clear();
    editBuffer_ = nullptr;
}

void BlobTestDataSet::InternalDelete() {
    // Read before the base class deletes the record, since the key is taken from the active
    // record.
    int32_t key = Fields()[0]->AsInteger();
    TestDataSet::InternalDelete();
    for (auto it = stored_.begin(); it != stored_.end();) it = it->first.first == key ? stored_.erase(it) : std::next(it);
}

}  // namespace qvx::testing
