/*
 * Gives field types their message names and converts between a TDateTime and a SQL time stamp.
 * Names come from a table indexed by enum ordinal. Both conversions go through the platform's date
 * routines and keep no state.
 */
#include "platform/data/field_type.h"

#include <array>

namespace qvx {

namespace {
// Entries must stay in TFieldType order, because the ordinal is the index: ftMemo is 16 and entry
// 16 is "Memo".
constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
    "Unknown",  "String",      "SmallInt",  "Integer",  "Word",       "Boolean",   "Float",
    "Currency", "BCD",         "Date",      "Time",     "DateTime",   "Bytes",     "VarBytes",
    "AutoInc",  "Blob",        "Memo",      "Graphic",  "FmtMemo",    "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor",   "FixedChar", "WideString", "LargeInt", "ADT",       "Array",
    "Reference", "DataSet",    "OraBlob",   "OraClob",  "Variant",    "Interface", "IDispatch",
    "Guid",     "TimeStamp",   "FMTBcd"};
}  // namespace

std::string_view FieldTypeName(TFieldType type) {
    return type < kFieldTypeCount ? kNames[type] : kNames[ftUnknown];
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& s) {
    // Month 0 and day 0 form no calendar date, so the zero stamp must return before EncodeDate
    // sees it.
    if (s == TSQLTimeStamp{}) return 0;
    TDateTime date = EncodeDate(s.Year, s.Month, s.Day);
    TDateTime time = EncodeTime(s.Hour, s.Minute, s.Second, static_cast<int>(s.Fractions));
    return ComposeDateTime(date, time);
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    int y, mo, d, h, mi, sec, ms;
    DecodeDateTime(value, y, mo, d, h, mi, sec, ms);
    TSQLTimeStamp s;
    s.Year = static_cast<int16_t>(y);
    s.Month = static_cast<uint16_t>(mo);
    s.Day = static_cast<uint16_t>(d);
    s.Hour = static_cast<uint16_t>(h);
    s.Minute = static_cast<uint16_t>(mi);
    s.Second = static_cast<uint16_t>(sec);
    s.Fractions = static_cast<uint32_t>(ms);
    return s;
}

}  // namespace qvx
