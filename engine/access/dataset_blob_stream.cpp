// The component BLOB stream and the dataset's BLOB operations.
#include "engine/access/dataset_blob_stream.h"

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/record_id.h"
#include "platform/data/fields.h"

namespace qvx {

namespace {

bool IsWriteMode(TBlobStreamMode mode) {
    return mode == bmWrite || mode == bmReadWrite;
}

uint8_t EngineBLOBMode(TBlobStreamMode mode) {
    switch (mode) {
        case bmRead:
            return bomRead;
        case bmWrite:
            return bomWrite;
        default:
            return bomReadWrite;
    }
}

}  // namespace

// ---------------------------------------------------------------- the dataset's side

std::unique_ptr<TStream> TQVXDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (IsWriteMode(mode) && readOnly_) throw EQVXException(10107, "Dataset is in read only mode");
    if (mode == bmRead) NoteShownBLOB(*field);
    auto stream = std::make_unique<TQVXBlobStream>(field, mode);
    if (IsWriteMode(mode)) ValuesModified = true;
    return stream;
}

void TQVXDataSet::NoteShownBLOB(const TField& field) {
    // Before the read stream opens: the note reads the field through a
    // stream of its own, which its close ends.
    if (!RefusesChangedRecord || State() != dsBrowse || cursor_ == nullptr || IsEmpty()) return;
    uint8_t* buffer = GetActiveRecordBuffer();
    const int32_t visibleNo = field.FieldNo() - 1;
    if (buffer == nullptr || visibleNo < 0 || visibleNo >= cursor_->VisibleFieldDefs.GetCount())
        return;
    shownBLOBs_.Note(*cursor_, buffer, buffer + BookmarkOffset(),
                     cursor_->VisibleFieldDefs.GetFieldDef(visibleNo)->TableFieldNo);
}

IQVXLocalBLOBStream* TQVXDataSet::OpenFieldBLOB(TField& field, TBlobStreamMode mode) {
    TQVXLocalCursor& cursor = CheckCursor(10108);
    if (IsWriteMode(mode) && State() != dsInsert && State() != dsEdit)
        throw EQVXException(10111, "Dataset not in edit or insert mode");
    if (cursor.CurrentRecordBuffer == nullptr)
        return cursor.OpenBLOB(true, field.FieldNo() - 1, EngineBLOBMode(mode));
    cursor.CurrentRecordID = ReadRecordID(cursor.CurrentRecordBuffer + BookmarkOffset());
    return cursor.OpenBLOB(State() == dsInsert, field.FieldNo() - 1, EngineBLOBMode(mode));
}

void TQVXDataSet::CloseBlob(TField* field) {
    TQVXLocalCursor& cursor = CheckCursor(10108);
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.CloseBLOB(field->FieldNo() - 1);
}

// ---------------------------------------------------------------- the stream

TQVXBlobStream::TQVXBlobStream(TField* field, TBlobStreamMode mode) : field_(field) {
    dataSet_ = dynamic_cast<TQVXDataSet*>(field->DataSet());
    if (dataSet_ != nullptr && IsWriteMode(mode) && dataSet_->ReadOnly())
        throw EQVXException(10106, "Dataset is in read only mode");
    if (dataSet_ == nullptr)
        throw EQVXException(11633, "The dataset object is not TQVXdataset compatible");
    TQVXLocalCursor* cursor = dataSet_->Cursor();
    if (cursor == nullptr) throw EQVXException(11233, "Nil pointer occured");
    // Checked before the engine stream is opened, so that a refused field
    // leaves no stream behind.
    const int32_t fieldCount = cursor->VisibleFieldDefs.GetCount();
    if (field->FieldNo() < 1 || field->FieldNo() > fieldCount)
        throw EQVXException::CreateFmt(11234,
                                       "Invalid field number - FieldNo = %d, FieldCount = %d",
                                       field->FieldNo(), fieldCount);
    cursor->CurrentRecordBuffer = dataSet_->GetActiveRecordBuffer();
    engineStream_ = dataSet_->OpenFieldBLOB(dataSet_->FieldByName(field->FieldName()), mode);
    if (engineStream_ == nullptr) return;
    BlockSize = engineStream_->BlockSize;
    if (auto* local = dynamic_cast<TQVXLocalBLOBStream*>(engineStream_)) local->Wrapper = this;
    engineStream_->Modified = false;
    // A write-mode stream replaces the field's value: the truncation is a
    // change of its own, so that a stream closed without a byte written
    // (TBlobField::Clear, an empty SetAsBytes) stores an empty value, which
    // the table keeps as null.
    if (mode == bmWrite) SetSize(engineStream_->Position());
}

TQVXBlobStream::~TQVXBlobStream() {
    // A stream the cursor already closed has nothing left to close; closing
    // again would close other streams of the field.
    const bool open = engineStream_ != nullptr;
    if (open) {
        Modified = engineStream_->Modified;
        if (auto* local = dynamic_cast<TQVXLocalBLOBStream*>(engineStream_))
            local->Wrapper = nullptr;
        engineStream_ = nullptr;
    }
    try {
        if (open) dataSet_->CloseBlob(field_);
        if (Modified) {
            if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->Modified = true;
            dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
        }
    } catch (...) {
        HandleException(dataSet_);
    }
}

void TQVXBlobStream::LocalStreamClosed(IQVXLocalBLOBStream& stream) noexcept {
    if (&stream != engineStream_) return;
    Modified = Modified || stream.Modified;
    engineStream_ = nullptr;
}

void TQVXBlobStream::MarkModified() {
    engineStream_->Modified = true;
}

int64_t TQVXBlobStream::GetSize() {
    return engineStream_ != nullptr ? engineStream_->GetSize() : 0;
}

void TQVXBlobStream::SetSize(int64_t newSize) {
    if (engineStream_ == nullptr) return;
    engineStream_->SetSize(newSize);
    if (engineStream_->GetSize() == newSize) MarkModified();
}

int32_t TQVXBlobStream::Read(void* buffer, int32_t count) {
    return engineStream_ != nullptr ? engineStream_->Read(buffer, count) : 0;
}

int32_t TQVXBlobStream::Write(const void* buffer, int32_t count) {
    if (engineStream_ == nullptr) return 0;
    const int32_t written = engineStream_->Write(buffer, count);
    if (written > 0) MarkModified();
    return written;
}

int64_t TQVXBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    return engineStream_ != nullptr ? engineStream_->Seek(offset, origin) : 0;
}

}  // namespace qvx
