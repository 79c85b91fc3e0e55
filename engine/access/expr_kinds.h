// Kind codes of expression nodes, the operator names the error messages use,
// and the small error helpers every node file shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

enum : uint8_t {
    ekValue = 0,  // constant, field reference, sub-query
    ekEqual = 1,
    ekNotEqual = 2,
    ekGreater = 3,
    ekLess = 4,
    ekGreaterOrEqual = 5,
    ekLessOrEqual = 6,
    ekNot = 7,
    ekAnd = 8,
    ekOr = 9,
    ekIn = 10,
    ekNotIn = 11,
    ekBetween = 12,
    ekNotBetween = 13,
    ekLike = 14,
    ekNotLike = 15,
    ekIsNullFunction = 16,
    ekIsNull = 17,
    ekIsNotNull = 18,
    ekAdd = 21,
    ekNegate = 22,
    ekMultiply = 23,
    ekDivide = 24,
    ekConcat = 25,
    ekUpper = 26,
    ekLower = 27,
    ekTrim = 28,
    ekLTrim = 29,
    ekRTrim = 30,
    ekLength = 31,
    ekPos = 32,
    ekSubstring = 33,
    ekSum = 34,
    ekAvg = 35,
    ekMin = 36,
    ekMax = 37,
    ekCount = 38,
    ekCountAll = 39,
    ekSysDate = 40,
    ekCurrentDate = 41,
    ekCurrentTime = 42,
    ekToDate = 43,
    ekToString = 44,
    ekYear = 45,
    ekQuarter = 46,
    ekMonth = 47,
    ekDay = 48,
    ekWeekDay = 49,
    ekDayOfWeek = 50,
    ekDayName = 51,
    ekMonthName = 52,
    ekHour = 53,
    ekMinute = 54,
    ekSecond = 55,
    ekMSecond = 56,
    ekAbs = 57,
    ekCeil = 58,
    ekFloor = 59,
    ekMod = 60,
    ekPower = 61,
    ekRandom = 62,
    ekRound = 63,
    ekSign = 64,
    ekTrunc = 65,
    ekBitNot = 66,
    ekBitAnd = 67,
    ekBitOr = 68,
    ekShiftLeft = 69,
    ekShiftRight = 70,
    ekBitXor = 71,
    ekHex = 72,
    ekCast = 73,
    ekLastAutoInc = 74,
    ekToBlob = 75,
};

// The operator's name in messages; "unknown" for kinds without one.
std::string_view KindName(uint8_t kind);

// Raises `code` "Unknown operator: '%s'" with the kind's name.
[[noreturn]] void RaiseUnknownOperator(int32_t code, uint8_t kind);

}  // namespace qvx
