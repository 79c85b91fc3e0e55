// The dataset framework's field types, in the framework's order (the ordinals
// are the framework's), their names, and the framework's SQL time stamp.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/datetime.h"

namespace qvx {

enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};
constexpr int kFieldTypeCount = ftFMTBcd + 1;

// "Unknown", "String", "SmallInt", ... as the framework names them in messages.
std::string_view FieldTypeName(TFieldType type);

// The framework's time stamp: 16 bytes, fractions in milliseconds.
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fractions = 0;
    friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// The zero time stamp gives 0; an invalid date raises the platform's
// conversion error.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);

}  // namespace qvx
