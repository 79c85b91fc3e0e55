// Date and time fields, BLOB fields and the field class of each data type.
#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/data/stream.h"

namespace qvx {

// ---- Dates and times ----------------------------------------------------------------

TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime v = 0;
    // Null reads as 0, so a caller that must tell it from a stored 0 has to ask IsNull.
    return GetData(&v, false) ? v : 0;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
    SetData(&v, false);
}

std::string TDateTimeField::GetAsString() const {
    TDateTime v = 0;
    return GetData(&v, false) ? FormatValue(v) : std::string();
}

void TDateTimeField::SetAsStringValue(const std::string& v) {
    if (v.find_first_not_of(' ') == std::string::npos) {
        Clear();
        return;
    }
    // ParseValue and SetAsDateTimeValue are both virtual: TDateField and TTimeField change only
    // how the text is read, while TSQLTimeStampField changes how the result is stored.
    SetAsDateTimeValue(ParseValue(v));
}

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
    TSQLTimeStamp v;
    return GetData(&v, false) ? v : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& v) {
    SetData(&v, false);
}

TDateTime TSQLTimeStampField::GetAsDateTime() const {
    TSQLTimeStamp v;
    // The inherited float and variant getters call this override, so they convert from the stamp
    // too. A stamp with an invalid date raises here.
    return GetData(&v, false) ? SQLTimeStampToDateTime(v) : 0;
}

void TSQLTimeStampField::SetAsDateTimeValue(TDateTime v) {
    SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(v));
}

// ---- BLOBs -------------------------------------------------------------------------------

void TBlobField::CheckTypeSize(int32_t size) const {
    // Zero is allowed, as the record buffer holds no BLOB bytes.
    if (size < 0) DatabaseError("Invalid field size");
}

std::vector<uint8_t> TBlobField::AsBytes() const {
    // The cast is needed because this method is const while the field is handed to
    // CreateBlobStream as non-const; the stream is opened for reading only.
    std::unique_ptr<TStream> s = DataSet() != nullptr
                                     ? DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)
                                     : nullptr;
    if (!s) return {};
    int64_t size = s->Size();
    // ReadBuffer takes a 32-bit count, so a larger value is refused before any memory is
    // allocated.
    if (size > INT32_MAX) throw ERangeError();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    s->SetPosition(0);
    s->ReadBuffer(bytes.data(), static_cast<int32_t>(size));
    return bytes;
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& bytes) {
    // The checks come before the write stream is opened, because opening one already discards the
    // old value, as Clear relies on.
    if (bytes.size() > INT32_MAX) throw ERangeError();
    if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", nullptr, DisplayName());
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
    if (!s) return;
    s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TBlobField::Clear() {
    if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", nullptr, DisplayName());
    // The returned stream is destroyed at the end of this statement with nothing written, which
    // leaves the value empty.
    DataSet()->CreateBlobStream(this, bmWrite);
}

void TBlobField::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[8192];
    // Reads from the stream's current position until Read returns 0 or less. With full reads,
    // 20000 bytes arrive as 8192, 8192 and 3616. The field is written only after the loop, so a
    // read that raises leaves the old value in place.
    for (int32_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    SetAsBytes(bytes);
}

void TBlobField::SaveToStream(TStream& stream) const {
    std::vector<uint8_t> bytes = AsBytes();
    // The cast fits because AsBytes refuses anything above INT32_MAX. An empty value writes no
    // bytes.
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string TBlobField::GetAsString() const {
    std::vector<uint8_t> b = AsBytes();
    // Bytes are copied one for one without decoding, and zero bytes are kept.
    return std::string(b.begin(), b.end());
}

void TBlobField::SetAsStringValue(const std::string& v) {
    SetAsBytes(std::vector<uint8_t>(v.begin(), v.end()));
}

void TBlobField::SetVarValue(const Variant& v) {
    // A byte array is stored as it is, without a detour through text.
    if (v.VType == varByteArray)
        SetAsBytes(v.Bytes);
    else
        SetAsStringValue(v.AsString());
}

std::string TBlobField::GetText(bool displayText) const {
    // Only the edit text loads the BLOB; the display text is built from the type and the null
    // state.
    if (!displayText) return GetAsString();
    TFieldType type = BlobType();
    std::string name = type == ftMemo || type == ftFmtMemo ? "MEMO" : type == ftGraphic ? "GRAPHIC" : "BLOB";
    if (IsNull())
        for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    return "(" + name + ")";
}

// ---- Field classes ----------------------------------------------------------------------

TField* CreateFieldOfType(TFieldType type, TComponent* owner, const std::string& nameForError) {
    switch (type) {
        case ftString:
            return new TStringField(owner);
        case ftFixedChar: {
            auto* f = new TStringField(owner);
            // The constructor sets ftString, so the fixed type has to be set afterwards.
            f->SetFixedChar(true);
            return f;
        }
        case ftWideString:
            return new TWideStringField(owner);
        case ftSmallint:
            return new TSmallintField(owner);
        case ftInteger:
            return new TIntegerField(owner);
        case ftWord:
            return new TWordField(owner);
        case ftAutoInc:
            return new TAutoIncField(owner);
        case ftLargeint:
            return new TLargeintField(owner);
        case ftFloat:
            return new TFloatField(owner);
        case ftCurrency:
            return new TCurrencyField(owner);
        case ftBoolean:
            return new TBooleanField(owner);
        case ftDate:
            return new TDateField(owner);
        case ftTime:
            return new TTimeField(owner);
        case ftDateTime:
            return new TDateTimeField(owner);
        case ftTimeStamp:
            return new TSQLTimeStampField(owner);
        case ftBytes:
            return new TBytesField(owner);
        case ftVarBytes:
            return new TVarBytesField(owner);
        case ftBlob:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary: {
            auto* f = new TBlobField(owner);
            // One class serves four types and its constructor sets ftBlob. Without this call the
            // field would report ftBlob for the other three.
            f->SetBlobType(type);
            return f;
        }
        case ftMemo:
        case ftFmtMemo: {
            auto* f = new TMemoField(owner);
            // Keeps ftFmtMemo apart from the ftMemo that the constructor sets; GetText shows
            // "MEMO" for both.
            f->SetBlobType(type);
            return f;
        }
        case ftGraphic:
            return new TGraphicField(owner);
        // Types without a case above, such as ftBCD, ftGuid and ftOraBlob, end here and raise. A
        // new field class needs its own case.
        default:
            DatabaseErrorFmt("Field '%s' is of an unknown type", nullptr, nameForError);
    }
}

}  // namespace qvx
