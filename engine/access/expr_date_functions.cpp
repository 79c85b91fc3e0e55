/*
 * Evaluates the date and time functions of an expression. The clock kinds read LocalNow, the two
 * text conversions use the format object built in the constructor, and the part functions decode
 * their argument and pick one component. A date-time is a number of days whose fraction is the
 * time of day, which is why floor and subtraction split it. A null argument gives a null of a type
 * fixed for the function.
 */
#include "engine/access/expr_date_functions.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/foundation/exception.h"

namespace qvx {

TDateTime LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Milliseconds come from the same clock reading as the seconds; a second reading could pair
    // the old second with the first milliseconds of the next.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch())
                        .count() % 1000;
    // tm_year counts from 1900 and tm_mon from 0. tm_sec can be 60 in a leap second and is held at
    // 59.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                      static_cast<int>(ms));
}

TQVXExprNodeDateFunction::TQVXExprNodeDateFunction(uint8_t kind, std::string_view format)
    : TQVXExprNode(kind) {
    // Evaluate and GetDataSize use formater_ unchecked for these kinds, so every kind that needs a
    // format must be listed here.
    if (kind == ekToDate || kind == ekToString) formater_ = std::make_unique<TDateFormater>(format);
}

TQVXVariant& TQVXExprNodeDateFunction::Evaluate() {
    switch (Kind) {
        case ekSysDate: Result.SetAsDateTime(LocalNow()); return Result;
        case ekCurrentDate: Result.SetAsDateTime(std::floor(LocalNow())); return Result;
        case ekCurrentTime: {
            // One reading serves both terms, since two could fall on either side of midnight.
            // 45000.75 - 45000 leaves 0.75, which is 18:00.
            const TDateTime now = LocalNow();
            Result.SetAsDateTime(now - std::floor(now));
            return Result;
        }
        case ekToDate: {
            TQVXVariant& s = Child(0)->Evaluate();
            if (s.IsNull()) {
                Result.Clear(bftTimeStamp);
                return Result;
            }
            const TDateTime value = formater_->TextToDateTime(s.GetAsString());
            const double whole = std::trunc(value);
            // The type left by the row before is dropped, because the next text may yield another
            // one.
            Result.Clear(0);
            // The value picks the type: 0.5 becomes a time, 45000 a date, 45000.5 a date-time.
            // Exactly 0 equals its whole part and becomes a date.
            if (value != 0 && whole == 0)
                Result.SetAsTime(value);
            else if (value == whole)
                Result.SetAsDate(value);
            else
                Result.SetAsDateTime(value);
            return Result;
        }
        case ekToString: {
            TQVXVariant& x = Child(0)->Evaluate();
            if (x.IsNull()) {
                Result.Clear(bftString);
                return Result;
            }
            Result.SetAsString(formater_->DateTimeToText(x.GetAsDateTime()));
            return Result;
        }
        default: break;
    }
    // The check relies on the part kinds standing together from ekYear to ekMSecond in the
    // enumeration.
    if (Kind < ekYear || Kind > ekMSecond) RaiseUnknownOperator(30130, Kind);
    if (ChildCount() == 0)
        throw EQVXException::CreateFmt(11606, "Argument expected in SQL function %s",
                                       KindName(Kind));
    TQVXVariant& x = Child(0)->Evaluate();
    const bool text = Kind == ekDayName || Kind == ekMonthName;
    if (x.IsNull()) {
        Result.Clear(text ? bftString : bftUInt16);
        return Result;
    }
    const TDateTime value = x.GetAsDateTime();
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    uint16_t part = 0;
    switch (Kind) {
        case ekYear: part = static_cast<uint16_t>(year); break;
        // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2, December 11
        // / 3 + 1 = 4.
        case ekQuarter: part = static_cast<uint16_t>((month - 1) / 3 + 1); break;
        case ekMonth: part = static_cast<uint16_t>(month); break;
        case ekDay: part = static_cast<uint16_t>(day); break;
        case ekWeekDay: part = static_cast<uint16_t>(DayOfWeekSundayFirst(value)); break;
        case ekDayOfWeek: part = static_cast<uint16_t>(DayOfWeekMondayFirst(value)); break;
        case ekDayName:
            // The weekday number starts at 1 and the name table at 0, hence the - 1.
            Result.SetAsString(std::string(LongDayNames[DayOfWeekSundayFirst(value) - 1]));
            return Result;
        case ekMonthName:
            Result.SetAsString(std::string(LongMonthNames[month - 1]));
            return Result;
        case ekHour: part = static_cast<uint16_t>(hour); break;
        case ekMinute: part = static_cast<uint16_t>(minute); break;
        case ekSecond: part = static_cast<uint16_t>(second); break;
        case ekMSecond: part = static_cast<uint16_t>(msec); break;
        default: break;
    }
    Result.SetAsWord(part);
    return Result;
}

uint8_t TQVXExprNodeDateFunction::GetDataType() {
    // TODATE is declared as DateTime whatever narrower type Evaluate picks for a row.
    if (Kind >= ekSysDate && Kind <= ekToDate) return 27;  // DateTime
    if (Kind == ekToString || Kind == ekDayName || Kind == ekMonthName) return 2;  // Varchar
    if (Kind >= ekYear && Kind <= ekMSecond) return 10;  // Word
    RaiseUnknownOperator(30287, Kind);
}

int32_t TQVXExprNodeDateFunction::GetDataSize() {
    if (Kind == ekToString) return formater_->GetMaxTextLength();
    if (Kind == ekDayName || Kind == ekMonthName) return 9;
    return 0;
}

}  // namespace qvx
