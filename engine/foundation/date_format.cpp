/*
 * Converts between text and date-time values under a pattern such as YYYY-MM-DD. ParsePattern
 * comes first: it cuts the pattern into Tokens, each a word kind or a literal, and the other
 * methods walk that list from left to right. TextToDateTime moves a Cursor over the text, gathers
 * the fields and builds the value only after the last token, because later tokens can change
 * earlier fields. DateTimeToText decodes the value once and appends one piece per token. The
 * functions at the end take single parts and weekday numbers from a value.
 */
#include "engine/foundation/date_format.h"

#include <algorithm>
#include <cstdio>

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx {

// GetTokenKind returns the position in this table as the token kind, so the order must match the
// df constants.
const std::array<std::string_view, 28> DateFormatWords = {
    "YYYY", "YY",  "YEAR", "Q",  "MONTH", "MON",  "MM",   "M",   "RM",  "DDD",
    "DD",   "DAY", "DY",   "DW", "D",     "HH12", "HH24", "HH",  "H12", "H24",
    "H",    "NN",  "N",    "SS", "S",     "ZZZ",  "Z",    "AMPM"};

// Computed from the table, at present 5 for MONTH; ParsePattern uses it as the longest piece worth
// trying. It has to stay below DateFormatWords, which it reads.
const int MaxDateFormatWordLength = [] {
    size_t longest = 0;
    for (std::string_view w : DateFormatWords) longest = std::max(longest, w.size());
    return static_cast<int>(longest);
}();

const std::array<std::string_view, 12> LongMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first to match DayOfWeekSundayFirst, whose results 1 to 7 become positions 0 to 6.
const std::array<std::string_view, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

namespace {

const std::array<std::string_view, 12> kRomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                       "VII", "VIII", "IX",  "X",  "XI", "XII"};

// The width is a minimum: 7 with two digits gives 07, while a longer number is written in full.
std::string Padded(int value, int digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    return buf;
}

std::string_view ShortName(std::string_view name) {
    return name.substr(0, 3);
}

// Reading position over the text being parsed; every read is bounded.
class Cursor {
  public:
    // Keeps a view and no copy, so the text must outlive the cursor.
    explicit Cursor(std::string_view text) : text_(text) {}

    // The character at the position whatever it is, then digits, up to
    // maxDigits characters in all; converted as a decimal integer.
    int ReadNumber(int maxDigits) {
        // The first character is taken unseen so that a wrong one reaches ToInteger and raises,
        // instead of being passed over. With at most 2 characters, 7/04 yields 7 and leaves the
        // position on the slash.
        size_t start = pos_;
        if (pos_ < text_.size()) ++pos_;
        while (pos_ < text_.size() && pos_ - start < static_cast<size_t>(maxDigits) &&
               text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        return ToInteger(text_.substr(start, pos_ - start));
    }

    // Exactly `count` characters as a decimal integer.
    int ReadFixed(size_t count) {
        // The start is clamped because Skip and Take can move the position past the end, where
        // substr would throw its own exception.
        std::string_view s = text_.substr(std::min(pos_, text_.size()), count);
        pos_ += count;
        // Text that ends early is an error here, so a four-digit year cannot be given as 24.
        if (s.size() != count) throw InvalidIntegerError(std::string(s));
        return ToInteger(s);
    }

    // Takes the longest run of I, V and X, up to four characters because VIII is the longest
    // numeral, and then wants an exact match. XII is therefore read as 12 and not as X with a
    // rest. Lower-case numerals are refused.
    int ReadRomanMonth() {
        size_t start = pos_;
        if (pos_ < text_.size()) ++pos_;
        while (pos_ < text_.size() && pos_ - start < 4 &&
               (text_[pos_] == 'I' || text_[pos_] == 'V' || text_[pos_] == 'X'))
            ++pos_;
        std::string_view s = text_.substr(start, pos_ - start);
        for (size_t m = 0; m < kRomanMonths.size(); ++m)
            if (kRomanMonths[m] == s) return static_cast<int>(m) + 1;
        throw EConvertError("'" + std::string(s) + "' is not a valid month");
    }

    // Index of the name (case-insensitive) at the position; moves past it.
    template <size_t N>
    int ReadName(const std::array<std::string_view, N>& names, bool shortForm) {
        // Each name is compared with a piece of text of its own length, so no separator is needed
        // after it. At the end of the text the piece is too short to match, and the search ends in
        // the error below.
        for (size_t i = 0; i < N; ++i) {
            std::string_view name = shortForm ? ShortName(names[i]) : names[i];
            std::string_view here = text_.substr(std::min(pos_, text_.size()), name.size());
            if (AnsiUpperCase(here) == AnsiUpperCase(name)) {
                pos_ += name.size();
                return static_cast<int>(i);
            }
        }
        throw EConvertError("'" + std::string(text_.substr(std::min(pos_, text_.size()))) +
                            "' is not a valid name");
    }

    // May return fewer characters than asked for near the end, yet still moves on by the full
    // count; callers have to check what they got.
    std::string Take(size_t count) {
        std::string s(text_.substr(std::min(pos_, text_.size()), count));
        pos_ += count;
        return s;
    }

    void Skip(size_t count) { pos_ += count; }

  private:
    // Accepts digits only, so signs and blanks raise as well. There is no overflow test: the
    // readers are asked for at most four characters, which gives 9999 at the most.
    static int ToInteger(std::string_view s) {
        if (s.empty()) throw InvalidIntegerError(std::string(s));
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') throw InvalidIntegerError(std::string(s));
            v = v * 10 + (c - '0');
        }
        return v;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

// Matches the whole text against the table without regard to case; anything else is dfLiteral,
// which ParsePattern takes as not a word.
uint8_t TDateFormater::GetTokenKind(std::string_view text) {
    const std::string upper = AnsiUpperCase(text);
    for (size_t k = 0; k < DateFormatWords.size(); ++k)
        if (DateFormatWords[k] == upper) return static_cast<uint8_t>(k);
    return dfLiteral;
}

void TDateFormater::ParsePattern(std::string_view pattern) {
    // Dropping the old tokens lets the same object take a new pattern.
    Tokens.clear();
    std::string pending;
    // Literal characters gather in pending until a word or quote follows. Flushing before that
    // token is added keeps the list in pattern order: YYYY-MM becomes YYYY, a literal dash, MM.
    auto flush = [&] {
        if (!pending.empty()) Tokens.push_back({dfLiteral, pending});
        pending.clear();
    };
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Quoted text becomes a literal even when it contains format words, and only the same
        // quote character closes it, so each kind may stand inside the other.
        if (c == '\'' || c == '"') {
            flush();
            size_t close = pattern.find(c, i + 1);
            if (close == std::string_view::npos) {
                // An unclosed quoted section runs to the end.
                pending = std::string(pattern.substr(i + 1));
                // The rest is left in pending, and the flush after the loop adds it.
                break;
            }
            Tokens.push_back({dfLiteral, std::string(pattern.substr(i + 1, close - i - 1))});
            i = close + 1;
            continue;
        }
        bool found = false;
        // Trying the longest piece first keeps MONTH from being read as MON and HH24 as HH. A run
        // such as MMM becomes MM followed by M.
        for (int len = MaxDateFormatWordLength; len >= 1; --len) {
            // Near the end of the pattern the longer pieces no longer fit and are passed over.
            if (i + len > pattern.size()) continue;
            std::string_view word = pattern.substr(i, len);
            uint8_t kind = GetTokenKind(word);
            if (kind != dfLiteral) {
                flush();
                Tokens.push_back({kind, std::string(word)});
                i += len;
                found = true;
                break;
            }
        }
        // No word starts here, so one character joins the literal and the search resumes at the
        // next.
        if (!found) pending.push_back(pattern[i++]);
    }
    flush();
}

// Fields start at 0 and each token overwrites its own, so if a pattern names one twice the later
// value stands. Text left over after the last token is not looked at.
TDateTime TDateFormater::TextToDateTime(std::string_view text) const {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    int meridiem = 0;  // 1 AM, 2 PM
    Cursor at(text);
    for (const TDateFormatToken& token : Tokens) {
        switch (token.TokenKind) {
            case dfYYYY:
            case dfYEAR:
                year = at.ReadFixed(4);
                break;
            case dfYY: {
                int n = at.ReadFixed(2);
                // Two-digit years split at 30: 29 is 2029 and 30 is 1930.
                year = n < 30 ? 2000 + n : 1900 + n;
                break;
            }
            case dfQ: {
                // The quarter gives its first month; a month token may follow.
                int q = at.ReadFixed(1);
                if (q < 1 || q > 4)
                    throw EConvertError("'" + std::to_string(q) + "' is not a valid quarter");
                // Quarter 3 gives 3 * 3 - 2 = 7, July. This also replaces a month read earlier in
                // the text.
                month = 3 * q - 2;
                break;
            }
            case dfMONTH:
                month = at.ReadName(LongMonthNames, false) + 1;
                break;
            case dfMON:
                month = at.ReadName(LongMonthNames, true) + 1;
                break;
            case dfMM:
            case dfM:
                // One or two digits are accepted for MM and M alike, so the leading zero is
                // optional.
                month = at.ReadNumber(2);
                break;
            case dfRM:
                month = at.ReadRomanMonth();
                break;
            case dfDDD:
                at.ReadNumber(3);
                break;  // checked, not used
            case dfDW:
                at.ReadNumber(1);
                break;
            case dfDAY:
                // The weekday must be a valid name, but it is only read past and not compared with
                // the date.
                at.ReadName(LongDayNames, false);
                break;
            case dfDY:
                at.ReadName(LongDayNames, true);
                break;
            case dfDD:
            case dfD:
                day = at.ReadNumber(2);
                break;
            case dfHH12:
            case dfHH24:
            case dfHH:
            case dfH12:
            case dfH24:
            case dfH:
                // The hour is stored as written for 12-hour and 24-hour words alike; only an AM/PM
                // word shifts it, after the loop.
                hour = at.ReadNumber(2);
                break;
            case dfNN:
            case dfN:
                minute = at.ReadNumber(2);
                break;
            case dfSS:
            case dfS:
                second = at.ReadNumber(2);
                break;
            case dfZZZ:
            case dfZ:
                msec = at.ReadNumber(3);
                break;
            case dfAMPM: {
                // Text that ends too soon gives a shorter word, which fails both comparisons and
                // raises.
                std::string word = at.Take(2);
                std::string upper = AnsiUpperCase(word);
                if (upper == "AM")
                    meridiem = 1;
                else if (upper == "PM")
                    meridiem = 2;
                else
                    throw EQVXException::CreateFmt(30129, "AM/PM word expected, but '%s' found",
                                                   word);
                break;
            }
            default:
                // Only the length of a literal counts, not its characters: with YYYY-MM-DD the
                // text 2024/05/01 is read the same way.
                at.Skip(token.TokenText.size());
                break;
        }
    }
    // 12 AM is midnight, 12 PM noon; 0-11 PM are the afternoon hours.
    if (meridiem == 1 && hour == 12) hour = 0;
    // Done after the loop because the AM/PM word may stand before the hour. 3 PM becomes 15, and
    // 12 PM stays 12.
    if (meridiem == 2 && hour < 12) hour += 12;
    // A pattern with times only ends up on this fixed date. It replaces the whole date as soon as
    // one part is 0, so a year and month without a day are dropped too.
    if (year == 0 || month == 0 || day == 0) year = 1899, month = 12, day = 30;
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

std::string TDateFormater::DateTimeToText(TDateTime value) const {
    int y, m, d, h, n, s, z;
    // One decode serves all tokens; month and day of month count from 1, hence the m - 1 in the
    // lookups below.
    DecodeDateTime(value, y, m, d, h, n, s, z);
    std::string out;
    for (const TDateFormatToken& token : Tokens) {
        switch (token.TokenKind) {
            case dfYYYY:
            case dfYEAR:
                out += Padded(y, 4);
                break;
            case dfYY:
                // 2005 gives 5, padded to 05.
                out += Padded(y % 100, 2);
                break;
            case dfQ:
                // Integer division groups the months by three: 7 gives 6 / 3 + 1 = 3.
                out += std::to_string((m - 1) / 3 + 1);
                break;
            case dfMONTH:
                out += LongMonthNames[m - 1];
                break;
            case dfMON:
                out += ShortName(LongMonthNames[m - 1]);
                break;
            case dfMM:
                out += Padded(m, 2);
                break;
            case dfM:
                out += std::to_string(m);
                break;
            case dfRM:
                out += kRomanMonths[m - 1];
                break;
            case dfDDD:
                out += std::to_string(DayOfYear(value));
                break;
            case dfDD:
                out += Padded(d, 2);
                break;
            case dfD:
                out += std::to_string(d);
                break;
            case dfDAY:
                // Must use the Sunday-first number to fit the name table, whereas the DW number
                // below counts from Monday.
                out += LongDayNames[DayOfWeekSundayFirst(value) - 1];
                break;
            case dfDY:
                out += ShortName(LongDayNames[DayOfWeekSundayFirst(value) - 1]);
                break;
            case dfDW:
                out += std::to_string(DayOfWeekMondayFirst(value));
                break;
            case dfHH12:
            case dfHH:
                // The hour runs from 0 to 11 here: 15 gives 03 and 12 gives 00. TextToDateTime
                // turns 00 followed by PM back into 12.
                out += Padded(h % 12, 2);
                break;
            case dfHH24:
                out += Padded(h, 2);
                break;
            case dfH24:
                out += std::to_string(h);
                break;
            case dfH12:
            case dfH:
                out += std::to_string(h % 12);
                break;
            case dfNN:
                out += Padded(n, 2);
                break;
            case dfN:
                out += std::to_string(n);
                break;
            case dfSS:
                out += Padded(s, 2);
                break;
            case dfS:
                out += std::to_string(s);
                break;
            case dfZZZ:
                out += Padded(z, 3);
                break;
            case dfZ:
                out += std::to_string(z);
                break;
            case dfAMPM:
                // Hours 12 to 23 are PM, so noon is PM and midnight AM.
                out += h > 11 ? "PM" : "AM";
                break;
            default:
                // Literals are copied as they stood in the pattern, without their quotes.
                out += token.TokenText;
                break;
        }
    }
    return out;
}

// Adds up a fixed width per token kind and needs no date value.
int32_t TDateFormater::GetMaxTextLength() const {
    int32_t total = 0;
    for (const TDateFormatToken& token : Tokens) {
        switch (token.TokenKind) {
            case dfYYYY:
            case dfYEAR:
                total += 4;
                break;
            case dfQ:
                total += 1;
                break;
            case dfMONTH:
                // September is the longest month name, with nine letters.
                total += 9;
                break;
            case dfMON:
            case dfDDD:
            case dfDY:
            case dfZZZ:
            case dfZ:
                // Short names have three letters, the day of the year ends at 366 and milliseconds
                // at 999.
                total += 3;
                break;
            case dfDAY:
                total += 12;
                break;
            case dfLiteral:
                // Counts bytes, so a literal with multi-byte characters adds more than its visible
                // length.
                total += static_cast<int32_t>(token.TokenText.size());
                break;
            default:
                total += 2;
                break;
        }
    }
    return total;
}

int YearOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int HourOf(TDateTime value) {
    int h, n, s, z;
    DecodeTime(value, h, n, s, z);
    return h;
}

int DayOfYear(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    // Counts from 1 January of the same year; the added one makes that day 1 instead of 0.
    return DayNumberOf(y, m, d) - DayNumberOf(y, 1, 1) + 1;
}

namespace {
int64_t DayNumberOfValue(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return DayNumberOf(y, m, d);
}
}  // namespace

int DayOfWeekMondayFirst(TDateTime value) {
    // Subtracting one before the remainder puts Sunday last: day number 7 gives 6 + 1 = 7, and 8
    // gives 0 + 1 = 1 for Monday.
    return static_cast<int>((DayNumberOfValue(value) - 1) % 7) + 1;
}

int DayOfWeekSundayFirst(TDateTime value) {
    // Relies on Sundays having day numbers divisible by 7: 7 gives 1 for Sunday, 8 gives 2 for
    // Monday.
    return static_cast<int>(DayNumberOfValue(value) % 7) + 1;
}

}  // namespace qvx
