/*
 * Joins the two names in either order and cuts both results to one shared room, the smaller of the
 * two field sizes in the schema, so that each string fits its field.
 */
#include "app/core/athlete_names.h"

#include <algorithm>

#include "app/core/results_schema.h"

namespace qvx::app {

namespace {

// The table must have the field: its number is used as an index without a check.
size_t FieldSize(const TSchemaTable& table, const char* field) {
    return static_cast<size_t>(table.Fields[static_cast<size_t>(table.FieldNo(field))].Size);
}

// a + ", " + b, cut to room.
std::string Joined(std::string_view a, std::string_view b, size_t room) {
    std::string text(a);
    text += ", ";
    text += b;
    if (text.size() > room) text.resize(room);
    return text;
}

}  // namespace

size_t DisplayNameRoom() {
    // Worked out at the first call and kept for later ones.
    static const size_t room = [] {
        const TSchemaTable& athletes = ResultsTable("Athletes");
        return std::min(FieldSize(athletes, "LastFirst"), FieldSize(athletes, "FirstLast"));
    }();
    return room;
}

TAthleteDisplayNames DisplayNamesOf(std::string_view lastName, std::string_view firstName) {
    TAthleteDisplayNames names;
    names.LastFirst = Joined(lastName, firstName, DisplayNameRoom());
    names.FirstLast = Joined(firstName, lastName, DisplayNameRoom());
    return names;
}

}  // namespace qvx::app
