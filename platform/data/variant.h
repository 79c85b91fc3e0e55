// The platform's variant: the dynamic value of field values, parameters and
// the keys and results of Locate and Lookup. A type code (the platform's
// varXxx codes) and the value held in the member of that kind; a variant
// array (varArray | varVariant) holds its elements in Items.
//
// Conversions follow the platform: Null and Empty convert to nothing but text
// through VarToStr (""); a failed conversion raises EVariantError with the
// platform's text. Numbers and dates turn into text without any locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/currency.h"
#include "platform/os/datetime.h"
#include "platform/os/platform_errors.h"

namespace qvx {

enum : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varString = 0x0100,
    varArray = 0x2000,
    varByteArray = 0x2011,  // one-dimensional array of bytes
    varVariantArray = 0x200C,
};

class EVariantError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

struct Variant {
    uint16_t VType = varEmpty;
    int64_t Integer = 0;  // smallint, integer, shortint, byte, word, longword, int64
    double Float = 0;     // single, double, date
    TCurrency Currency;
    bool Boolean = false;
    std::string Ansi;            // varString: Windows-1252 text
    std::u16string Wide;         // varOleStr
    std::vector<uint8_t> Bytes;  // byte array
    int32_t LowBound = 0;        // of the byte array
    std::vector<Variant> Items;  // variant array

    Variant() = default;
    Variant(int32_t v) : VType(varInteger), Integer(v) {}
    Variant(int64_t v) : VType(varInt64), Integer(v) {}
    Variant(long long v) : VType(varInt64), Integer(v) {}
    Variant(uint32_t v) : VType(varLongWord), Integer(v) {}
    Variant(double v) : VType(varDouble), Float(v) {}
    Variant(bool v) : VType(varBoolean), Boolean(v) {}
    Variant(TCurrency v) : VType(varCurrency), Currency(v) {}
    Variant(const char* v) : VType(varString), Ansi(v ? v : "") {}
    Variant(std::string_view v) : VType(varString), Ansi(v) {}
    Variant(std::string v) : VType(varString), Ansi(std::move(v)) {}
    Variant(std::u16string v) : VType(varOleStr), Wide(std::move(v)) {}
    Variant(const char16_t* v) : VType(varOleStr), Wide(v ? v : u"") {}

    static Variant Empty() { return {}; }
    static Variant Null() { return Make(varNull); }
    static Variant OfInteger(uint16_t type, int64_t v) {
        Variant r = Make(type);
        r.Integer = v;
        return r;
    }
    static Variant OfFloat(uint16_t type, double v) {
        Variant r = Make(type);
        r.Float = v;
        return r;
    }
    static Variant OfDate(TDateTime v) { return OfFloat(varDate, v); }
    static Variant OfCurrency(TCurrency v) { return Variant(v); }
    static Variant OfBoolean(bool v) { return Variant(v); }
    static Variant OfString(std::string v) { return Variant(std::move(v)); }
    static Variant OfWide(std::u16string v) { return Variant(std::move(v)); }
    static Variant OfBytes(std::vector<uint8_t> v, int32_t lowBound = 0) {
        Variant r = Make(varByteArray);
        r.Bytes = std::move(v);
        r.LowBound = lowBound;
        return r;
    }
    static Variant ArrayOf(std::vector<Variant> items) {
        Variant r = Make(varVariantArray);
        r.Items = std::move(items);
        return r;
    }

    bool IsEmpty() const { return VType == varEmpty; }
    bool IsNull() const { return VType == varNull; }
    // Null or Empty: no value at all.
    bool IsClear() const { return VType == varEmpty || VType == varNull; }
    bool IsArray() const { return VType == varVariantArray; }
    bool IsIntegral() const;
    bool IsFloat() const { return VType == varSingle || VType == varDouble; }
    bool IsText() const { return VType == varString || VType == varOleStr; }

    // Conversions; EVariantError when the value has no such form.
    int32_t AsInteger() const;  // also a range error past 32 bits
    int64_t AsInt64() const;
    double AsDouble() const;
    TCurrency AsCurrency() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    std::string AsString() const;  // Windows-1252
    std::u16string AsWideString() const;

    friend bool operator==(const Variant& a, const Variant& b);

  private:
    static Variant Make(uint16_t type) {
        Variant r;
        r.VType = type;
        return r;
    }
    [[noreturn]] void CastError(uint16_t target) const;
};

inline Variant VarArrayOf(std::initializer_list<Variant> items) {
    return Variant::ArrayOf(std::vector<Variant>(items));
}
// "" for Null and Empty, else AsString.
std::string VarToStr(const Variant& v);
// The platform's name of a variant type ("Null", "Integer", "String", ...).
std::string VarTypeName(uint16_t type);
// A text form for messages and tests: the value, "Null", "Unassigned" or "[a, b]".
std::string VarToDebugText(const Variant& v);

}  // namespace qvx
