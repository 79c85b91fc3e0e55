/*
 * Turns a pattern into three slots of kind and width, which then drive both the writing and the
 * reading of dates. The constructor refuses a malformed pattern, so Format and Parse can count on
 * one day, one month, one year and a single separator. Apply connects the two to a field's text
 * events.
 */
#include "app/core/app_date_format.h"

#include <cctype>
#include <stdexcept>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {

namespace {

// The cast matters: tolower is undefined for the negative values a plain char can hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Pads on the left and never cuts: 7 in width 2 gives "07", 12 in width 1 stays "12".
std::string Padded(int value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

}  // namespace

// The digit count is passed because a number loses its leading zeros: 5 read from "05" is 2005, 5
// read from "005" is the year 5.
int YearOfWrittenDigits(int value, size_t digitsWritten) {
    if (digitsWritten > 2) return value;
    return value + (value < 50 ? 2000 : 1900);
}

// Each turn reads one slot, with a separator before the second and third. "m.d.yy" gives Month 1,
// Day 1, Year 2 and the separator '.'.
TAppDateFormat::TAppDateFormat(std::string_view pattern) : pattern_(pattern) {
    const auto refuse = [&] {
        throw std::invalid_argument("not a date pattern: \"" + std::string(pattern) + "\"");
    };
    size_t at = 0;
    bool seen[3] = {false, false, false};
    for (int slot = 0; slot < 3; ++slot) {
        if (slot > 0) {
            if (at >= pattern.size()) refuse();
            const char separator = pattern[at++];
            // A letter or digit as separator could not be told from the parts beside it.
            if (std::isalnum(static_cast<unsigned char>(separator))) refuse();
            if (slot == 1) separator_ = separator;
            // The first separator sets the rule for the second, so "dd/mm-yyyy" is refused.
            if (separator != separator_) refuse();
        }
        if (at >= pattern.size()) refuse();
        const char letter = Lower(pattern[at]);
        int width = 0;
        while (at < pattern.size() && Lower(pattern[at]) == letter) ++at, ++width;
        Part kind;
        if (letter == 'd' && width <= 2)
            kind = Part::Day;
        else if (letter == 'm' && width <= 2)
            kind = Part::Month;
        else if (letter == 'y' && (width == 2 || width == 4))
            kind = Part::Year;
        else
            refuse();
        // Three slots without a repeated kind mean that each kind occurs exactly once.
        if (seen[static_cast<int>(kind)]) refuse();
        seen[static_cast<int>(kind)] = true;
        slots_[slot] = {kind, width};
    }
    if (at != pattern.size()) refuse();
}

std::string TAppDateFormat::Format(TDateTime value) const {
    int year, month, day;
    DecodeDate(value, year, month, day);
    std::string text;
    for (int slot = 0; slot < 3; ++slot) {
        if (slot > 0) text += separator_;
        const Slot& s = slots_[slot];
        switch (s.Kind) {
            case Part::Day: text += Padded(day, s.Width); break;
            case Part::Month: text += Padded(month, s.Width); break;
            case Part::Year: text += s.Width == 2 ? Padded(year % 100, 2) : Padded(year, 4); break;
        }
    }
    return text;
}

TDateTime TAppDateFormat::Parse(std::string_view text) const {
    const auto refuse = [&] { throw InvalidDateError(std::string(text)); };
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && text[at] == ' ') ++at;
    };
    skipBlanks();
    int values[3] = {0, 0, 0};
    int year = 0, month = 0, day = 0;
    for (int slot = 0; slot < 3; ++slot) {
        if (slot > 0) {
            if (at >= text.size() || text[at] != separator_) refuse();
            ++at;
        }
        const size_t start = at;
        // Stopping after four digits keeps the value small. A fifth digit stays unread and fails
        // the next separator check or the check for the end of the text.
        while (at < text.size() && IsDigit(text[at]) && at - start < 4)
            values[slot] = values[slot] * 10 + (text[at++] - '0');
        const size_t digits = at - start;
        const Part kind = slots_[slot].Kind;
        if (digits == 0 || (kind != Part::Year && digits > 2)) refuse();
        if (kind == Part::Year) {
            year = YearOfWrittenDigits(values[slot], digits);
        } else if (kind == Part::Month) {
            month = values[slot];
        } else {
            day = values[slot];
        }
    }
    skipBlanks();
    // The year test catches "0000", which is taken as written and gives year 0.
    if (at != text.size() || year < 1 || !IsValidDate(year, month, day)) refuse();
    return EncodeDate(year, month, day);
}

void TAppDateFormat::Apply(TField& field) const {
    // Both handlers hold a pointer to this format, not a copy of its pattern.
    field.OnGetText = [this](TField& sender, std::string& text, bool) {
        text = sender.IsNull() ? std::string() : Format(sender.AsDateTime());
    };
    field.OnSetText = [this](TField& sender, const std::string& text) {
        // Text of blanks alone counts as empty, as does text of no characters.
        if (text.find_first_not_of(' ') == std::string::npos)
            sender.Clear();
        else
            sender.SetAsDateTime(Parse(text));
    };
}

void TAppDateFormat::ApplyToDateFields(TDataSet& dataSet) const {
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        TField& field = *dataSet.Fields()[i];
        if (field.DataType() == ftDate) Apply(field);
    }
}

}  // namespace qvx::app
