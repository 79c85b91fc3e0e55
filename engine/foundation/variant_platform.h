// The platform's variant value, as far as the engine's typed value exchanges
// it with the dataset layer: a type code and the value of that type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/currency.h"
#include "platform/os/datetime.h"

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
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varString = 0x0100,
    varByteArray = 0x2011,  // one-dimensional array of bytes
};

struct TPlatformVariant {
    uint16_t VType = varEmpty;
    int64_t Integer = 0;  // smallint, integer, shortint, byte, word, longword, int64
    double Float = 0;     // single, double, date
    TCurrency Currency;
    bool Boolean = false;
    std::string Ansi;            // varString
    std::u16string Wide;         // varOleStr
    std::vector<uint8_t> Bytes;  // byte array
    int32_t LowBound = 0;        // of the byte array

    static TPlatformVariant Empty() { return {}; }
    static TPlatformVariant Null() { return Make(varNull); }
    static TPlatformVariant OfInteger(uint16_t type, int64_t v) {
        TPlatformVariant r = Make(type);
        r.Integer = v;
        return r;
    }
    static TPlatformVariant OfFloat(uint16_t type, double v) {
        TPlatformVariant r = Make(type);
        r.Float = v;
        return r;
    }
    static TPlatformVariant OfDate(TDateTime v) { return OfFloat(varDate, v); }
    static TPlatformVariant OfCurrency(TCurrency v) {
        TPlatformVariant r = Make(varCurrency);
        r.Currency = v;
        return r;
    }
    static TPlatformVariant OfBoolean(bool v) {
        TPlatformVariant r = Make(varBoolean);
        r.Boolean = v;
        return r;
    }
    static TPlatformVariant OfString(std::string v) {
        TPlatformVariant r = Make(varString);
        r.Ansi = std::move(v);
        return r;
    }
    static TPlatformVariant OfWide(std::u16string v) {
        TPlatformVariant r = Make(varOleStr);
        r.Wide = std::move(v);
        return r;
    }
    static TPlatformVariant OfBytes(std::vector<uint8_t> v, int32_t lowBound = 0) {
        TPlatformVariant r = Make(varByteArray);
        r.Bytes = std::move(v);
        r.LowBound = lowBound;
        return r;
    }

  private:
    static TPlatformVariant Make(uint16_t type) {
        TPlatformVariant r;
        r.VType = type;
        return r;
    }
};

}  // namespace qvx
