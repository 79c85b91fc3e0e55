// The names of an athlete typed as one text into a results window's athlete
// combo, a relay member combo or the athlete look-up: last and first name
// separated by a comma, in the order the list shows them.
//
// The text splits at its first comma; each part is trimmed of blanks. The
// last name is stored in upper case; the first name in the form of
// first_name_form.h. "tamsel , orvin" in "Last, First" order and
// "orvin,tamsel" in "First, Last" order both give TAMSEL and Orvin;
// "Tamsel,Orvin,Jr" gives TAMSEL and "Orvin,Jr".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

enum class TNameOrder {
    LastFirst,  // "Last, First"
    FirstLast,  // "First, Last"
};

inline constexpr std::string_view kLastFirstCommaMessage =
    "You must write both last and first name\r\nSeparated by comma (, )\r\nfor example: Tamsel, "
    "Orvin BUT NOT Tamsel Orvin";
inline constexpr std::string_view kFirstLastCommaMessage =
    "You must write both first and last name\r\nSeparated by comma\r\nfor example: Orvin, Tamsel "
    "BUT NOT Orvin Tamsel";

// The message that refuses a text without a comma in the order.
std::string_view CommaMessage(TNameOrder order);

struct TTypedAthleteName {
    std::string LastName;   // upper case
    std::string FirstName;  // FirstNameForm; empty when none was typed

    bool operator==(const TTypedAthleteName&) const = default;
};

// The names of the text; nullopt when it holds no comma.
std::optional<TTypedAthleteName> ParseTypedAthleteName(std::string_view text, TNameOrder order);

}  // namespace qvx::app
