/*
 * Converts amounts from floats and decimal text to a count of ten-thousandths, and back to text.
 * Text is parsed in integers alone, so no binary fraction disturbs it, and digits past the fourth
 * decimal only steer the rounding. Results outside 64 bits raise an error instead of wrapping.
 */
#include "platform/os/currency.h"

#include <cmath>

#include "platform/os/platform_errors.h"

namespace qvx {

TCurrency TCurrency::FromFloat(long double amount) {
    if (std::isnan(amount)) throw EInvalidOp();
    long double scaled = std::nearbyint(amount * kScale);
    // 2^63 is exact in long double; the range is [-2^63, 2^63).
    if (!(scaled >= -0x1p63L && scaled < 0x1p63L)) throw EOverflow();
    return TCurrency(static_cast<int64_t>(scaled));
}

TCurrency TCurrency::FromText(std::string_view text) {
    const std::string original(text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulate as a negative number so that the smallest amount fits.
    __int128 acc = 0;
    int decimals = 0;
    bool point = false, digits = false;
    int roundDigit = -1;
    bool stickyNonZero = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') throw InvalidFloatError(original);
        digits = true;
        if (point && decimals >= 4) {
            if (roundDigit < 0)
                roundDigit = c - '0';
            else if (c != '0')
                stickyNonZero = true;
            continue;
        }
        acc = acc * 10 + (c - '0');
        if (point) ++decimals;
        // Checked at each digit, so a long text cannot overflow the 128 bits, and room remains for
        // the padding to four decimals.
        if (acc > (static_cast<__int128>(1) << 64)) throw InvalidFloatError(original);
    }
    if (!digits) throw InvalidFloatError(original);
    for (; decimals < 4; ++decimals) acc *= 10;
    // A half goes to the even neighbour unless a later digit is nonzero: 1.00005 stays 10000,
    // 1.00015 becomes 10002, 1.000051 becomes 10001. The sign is applied afterwards, so negative
    // amounts round alike.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || (acc & 1)))) ++acc;
    if (negative) acc = -acc;
    if (acc < INT64_MIN || acc > INT64_MAX) throw InvalidFloatError(original);
    return TCurrency(static_cast<int64_t>(acc));
}

std::string TCurrency::ToText() const {
    const bool negative = scaled_ < 0;
    // Magnitude as unsigned so that the smallest amount has one.
    uint64_t m = negative ? 0 - static_cast<uint64_t>(scaled_) : static_cast<uint64_t>(scaled_);
    std::string out = std::to_string(m / kScale);
    uint64_t frac = m % kScale;
    if (frac != 0) {
        // Adding kScale keeps the leading zeros: a fraction of 500 gives "10500", then "0500", and
        // ends as "05".
        std::string f = std::to_string(frac + kScale).substr(1);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += "." + f;
    }
    return negative ? "-" + out : out;
}

}  // namespace qvx
