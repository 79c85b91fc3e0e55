// Finding a stored athlete by its last and first name, as the import does
// (the parser's look-up and the write's find-or-create): by the "Last,
// First" display string the names make (athlete_names.h), on Athletes' index
// key_name. A string that fills its room (cut there, or exactly as long)
// may be shared by athletes whose names differ only past the room: another
// athlete's longer names cut to it give the same string. Among those, the
// one whose LastName and FirstName are the names is the athlete.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvx {
class TQVXTable;
}

namespace qvx::app {

// The Code of the athlete, nullopt when none is stored. athletes is an open
// table on index key_name (a component of the caller's own: it is moved);
// the names are engine text as stored (last name in upper case).
std::optional<int32_t> FindAthleteByNames(TQVXTable& athletes, std::string_view lastName,
                                          std::string_view firstName);

}  // namespace qvx::app
