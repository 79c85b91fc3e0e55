// The athletes' display strings, kept in Athletes.LastFirst and
// Athletes.FirstLast (and in the athletes mirror) and shown by every list:
// each name as stored (last names in upper case, first names capitalised),
// joined by ", ".
//
// Every place that stores or looks for an athlete (the Athletes window,
// quick creation, the import) makes them here, so that the same names
// always give the same strings. A last name of 30 characters and a first
// name of 20 (each at its field's size) join to 52 characters, more than
// the 50 the display strings hold: a string longer than its room is cut to
// it here, at its end, the same way everywhere. The names themselves are
// stored whole in LastName and FirstName.
//
// Texts are engine text (one byte a character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvx::app {

struct TAthleteDisplayNames {
    std::string LastFirst;  // "SMITH, Ann"
    std::string FirstLast;  // "Ann, SMITH"

    bool operator==(const TAthleteDisplayNames&) const = default;
};

// The characters a display string holds: the size of Athletes.LastFirst
// and Athletes.FirstLast in the schema (50).
size_t DisplayNameRoom();

// Both display strings of the last and first name.
TAthleteDisplayNames DisplayNamesOf(std::string_view lastName, std::string_view firstName);

}  // namespace qvx::app
