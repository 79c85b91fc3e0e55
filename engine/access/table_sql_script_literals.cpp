// Literals of the table SQL script.
#include <algorithm>
#include <string>

#include "engine/access/table_sql_script.h"
#include "engine/foundation/constants.h"

namespace qvx {
namespace {

constexpr int kWordNull = 146;
constexpr int kWordToDate = 252;
constexpr int kWordToBlob = 251;
constexpr int kWordMime64 = 132;

// The day number of TDateTime 0 (1899-12-30): the date of a time-only value.
constexpr int32_t kZeroDateDay = kDateDelta;

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) (out += c) += c == '\'' ? "'" : "";
    return out + "'";
}

// Month/day/year hour:minute:second:millisecond, every number without
// leading zeros. A null date part counts as 1899-12-30, a null time as 0.
std::string DateTimeLiteral(int32_t day, int32_t milliseconds) {
    int year = 1899, month = 12, dayOfMonth = 30;
    if (day != kStoredNullDate) DecodeDayNumber(day, year, month, dayOfMonth);
    if (milliseconds == kStoredNullTime) milliseconds = 0;
    const int32_t msec = milliseconds % 1000;
    const int32_t seconds = milliseconds / 1000;
    return std::string(GetSQLReservedWord(kWordToDate)) + "('" + std::to_string(month) + "/" +
           std::to_string(dayOfMonth) + "/" + std::to_string(year) + " " +
           std::to_string(seconds / 3600) + ":" + std::to_string(seconds / 60 % 60) + ":" +
           std::to_string(seconds % 60) + ":" + std::to_string(msec) + "','M/D/YYYY H24:N:S:Z')";
}

}  // namespace

std::string BytesValueContent(const TQVXVariant& value) {
    if (value.IsNull()) return {};
    const auto* data = static_cast<const char*>(value.Data);
    if (value.BaseType == bftVarBytes) {
        // The stored form begins with the content's length (2 bytes, low first).
        if (value.DataSize < 2) return {};
        const auto* bytes = static_cast<const uint8_t*>(value.Data);
        const int32_t length = std::min<int32_t>(bytes[0] | (bytes[1] << 8), value.DataSize - 2);
        return std::string(data + 2, static_cast<size_t>(length));
    }
    return std::string(data, static_cast<size_t>(value.DataSize));
}

std::string SQLScriptBytesLiteral(std::string_view bytes) {
    return std::string(GetSQLReservedWord(kWordToBlob)) + " ('" +
           EncodeMIME64(bytes.data(), static_cast<int32_t>(bytes.size())) + "'," +
           std::string(GetSQLReservedWord(kWordMime64)) + ")";
}

std::string SQLScriptLiteral(const TQVXVariant& value) {
    if (value.IsNull()) return std::string(GetSQLReservedWord(kWordNull));
    switch (value.BaseType) {
        case bftFixedChar:
        case bftFixedWideChar:
        case bftString:
        case bftWideString:
        case bftClob:
        case bftWideClob:
            return Quoted(value.GetAsString());
        case bftDate:
            return DateTimeLiteral(value.GetAsRawDate(), 0);
        case bftTime:
            return DateTimeLiteral(kZeroDateDay, value.GetAsRawTime());
        case bftTimeStamp: {
            const TStoredDateTime stamp = value.GetAsTimeStamp();
            return DateTimeLiteral(stamp.Date, stamp.Time);
        }
        case bftBytes:
        case bftVarBytes:
            return SQLScriptBytesLiteral(BytesValueContent(value));
        default:
            // The engine's text forms of numbers never depend on the process
            // locale: "." is the decimal separator.
            return value.GetAsString();
    }
}

}  // namespace qvx
