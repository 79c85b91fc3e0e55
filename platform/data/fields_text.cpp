// String, wide string and byte fields.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/os/format.h"
#include "platform/text/code_page.h"

namespace qvx {

namespace {
constexpr int32_t kMaxStringSize = 8192;

// A text field's value buffer for one read or write: on the stack for the
// usual sizes, so that a row's text costs no allocation of its own.
class TTextValueBuffer {
  public:
    // Exactly 256 bytes still fit in local_; 257 move to the vector. The stack bytes start
    // uninitialised, so users of the buffer must clear or fill it themselves.
    explicit TTextValueBuffer(size_t size) {
        if (size > sizeof local_) {
            large_.resize(size);
            data_ = large_.data();
        }
    }
    // data_ may point into this object's own local_, and a copied pointer would still refer to the
    // source object.
    TTextValueBuffer(const TTextValueBuffer&) = delete;
    TTextValueBuffer& operator=(const TTextValueBuffer&) = delete;
    char* Data() { return data_; }

  private:
    char local_[256];
    std::vector<char> large_;
    char* data_ = local_;
};
}  // namespace

void TStringField::CheckTypeSize(int32_t size) const {
    // Both ends are inclusive: 0 and 8192 pass.
    if (size < 0 || size > kMaxStringSize) DatabaseError("Invalid field size");
}

std::string TStringField::GetAsString() const {
    // Read for every row of a scan: where the dataset shows the stored text
    // in place, the value's own string is built from it; otherwise a field of
    // the usual sizes is read into the stack, so that the value's own string
    // is the only allocation.
    std::string_view stored;
    switch (ViewStoredText(stored)) {
        case tvServed:
            // The view may run past the declared size, so it is cut to Size() bytes. The max keeps
            // a negative Size() from turning into a huge unsigned length.
            return std::string(stored.substr(0, static_cast<size_t>(std::max(Size(), 0))));
        case tvNull:
            return {};
        case tvNotServed:
            break;
    }
    // The extra byte is cleared with the rest, so a zero follows even a value that fills all
    // DataSize() bytes.
    const auto size = static_cast<size_t>(DataSize()) + 1;
    TTextValueBuffer value(size);
    char* buffer = value.Data();
    std::memset(buffer, 0, size);
    if (!GetData(buffer)) return {};
    // The text ends at the first zero byte or after Size() bytes, whichever comes first: with
    // Size() 5, the bytes "abc", 0, 0 give "abc".
    return std::string(buffer, strnlen(buffer, static_cast<size_t>(Size())));
}

void TStringField::SetAsStringValue(const std::string& v) {
    // The field's zero-filled buffer.
    const auto size = static_cast<size_t>(DataSize());
    TTextValueBuffer value(size);
    char* buffer = value.Data();
    // The cut counts bytes, not characters: with Size() 5, "abcdefg" is stored as "abcde".
    // DataSize() must be at least Size(), or size - n below would wrap around.
    size_t n = std::min(v.size(), static_cast<size_t>(Size()));
    n = strnlen(v.data(), n);  // the value ends at a zero byte, as stored text does
    std::memcpy(buffer, v.data(), n);
    std::memset(buffer + n, 0, size - n);
    SetData(buffer);
}

// A null field reads as an empty string and so gives 0. Text that does not convert raises an error
// carrying that text in place of the variant's own conversion error.
int32_t TStringField::GetAsInteger() const {
    std::string s = GetAsString();
    if (s.empty()) return 0;
    Variant v(s);
    try {
        return v.AsInteger();
    } catch (const EVariantError&) {
        throw InvalidIntegerError(s);
    }
}

int64_t TStringField::GetAsLargeInt() const {
    std::string s = GetAsString();
    if (s.empty()) return 0;
    try {
        return Variant(s).AsInt64();
    } catch (const EVariantError&) {
        throw InvalidIntegerError(s);
    }
}

double TStringField::GetAsFloat() const {
    std::string s = GetAsString();
    if (s.empty()) return 0;
    try {
        return Variant(s).AsDouble();
    } catch (const EVariantError&) {
        throw InvalidFloatError(s);
    }
}

void TStringField::SetAsFloatValue(double v) {
    // The number goes through the text setter, so the Size() limit applies to its digits too.
    SetAsStringValue(FormatGeneralFloat(v, 15));
}

bool TStringField::GetAsBoolean() const {
    std::string s = GetAsString();
    // Only the first byte decides: "True" and "yes" are true, while "1", an empty string and null
    // are false.
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::GetAsDateTime() const {
    std::string s = GetAsString();
    return s.empty() ? 0 : TextToDateTime(s);
}

void TStringField::SetAsDateTimeValue(TDateTime v) {
    SetAsStringValue(DateTimeToText(v));
}

std::u16string TWideStringField::GetAsWideString() const {
    std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 2, u'\0');
    if (!GetData(buffer.data())) return {};
    size_t n = 0;
    while (n < static_cast<size_t>(Size()) && buffer[n] != u'\0') ++n;
    // n counts UTF-16 units, so a character outside the basic plane takes two of the Size() units.
    return std::u16string(buffer.data(), n);
}

void TWideStringField::SetAsWideStringValue(const std::u16string& v) {
    // The unit beyond Size() stays zero and ends a value of full length.
    std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
    size_t n = std::min(v.size(), static_cast<size_t>(Size()));
    // Copying stops at the first zero unit; the rest of the buffer is already zero, so nothing
    // after it is stored.
    for (size_t i = 0; i < n && v[i] != u'\0'; ++i) buffer[i] = v[i];
    SetData(buffer.data());
}

std::string TWideStringField::GetAsString() const {
    return WideToAnsi(GetAsWideString());
}

void TWideStringField::SetAsStringValue(const std::string& v) {
    // The text is converted before it is cut, so the limit counts UTF-16 units and not the bytes
    // of v.
    SetAsWideStringValue(AnsiToWide(v));
}

void TBytesField::CheckTypeSize(int32_t size) const {
    // Unlike a string field, a size of 0 is refused here and there is no upper bound.
    if (size < 1) DatabaseError("Invalid field size");
}

// Returns all DataSize() bytes, padding included: two bytes written to a field of four read back
// as four. An empty vector means null.
std::vector<uint8_t> TBytesField::ReadBytes() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()));
    if (!GetData(bytes.data())) return {};
    return bytes;
}

void TBytesField::WriteBytes(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
    // Longer input is cut to the field; shorter input leaves the zeros behind it.
    std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    SetData(buffer.data());
}

std::string TBytesField::GetAsString() const {
    std::vector<uint8_t> b = ReadBytes();
    // The bytes are taken over one for one, with zero bytes kept and no code page conversion.
    return std::string(b.begin(), b.end());
}

void TBytesField::SetAsStringValue(const std::string& v) {
    WriteBytes(std::vector<uint8_t>(v.begin(), v.end()));
}

void TBytesField::SetVarValue(const Variant& v) {
    // Raw bytes bypass the text conversion; every other kind of variant is written as its text.
    if (v.VType == varByteArray)
        WriteBytes(v.Bytes);
    else
        SetAsStringValue(v.AsString());
}

std::vector<uint8_t> TVarBytesField::ReadBytes() const {
    std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()));
    if (!GetData(buffer.data())) return {};
    // The value starts with its length in two bytes, low byte first: 0x2C, 0x01 is 44 + 256 = 300.
    // Clamping to Size() keeps a larger stored length from reaching past the field's data, given
    // that DataSize() covers Size() + 2.
    size_t n = std::min<size_t>(static_cast<size_t>(buffer[0] | (buffer[1] << 8)), static_cast<size_t>(Size()));
    return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

void TVarBytesField::WriteBytes(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
    size_t n = std::min(bytes.size(), static_cast<size_t>(Size()));
    // Writes the prefix that ReadBytes decodes, so 300 becomes 0x2C, 0x01. Two bytes can express
    // lengths up to 65535.
    buffer[0] = static_cast<uint8_t>(n & 0xFF);
    buffer[1] = static_cast<uint8_t>(n >> 8);
    std::memcpy(buffer.data() + 2, bytes.data(), n);
    SetData(buffer.data());
}

}  // namespace qvx
