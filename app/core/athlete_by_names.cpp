#include "app/core/athlete_by_names.h"

#include <string>

#include "app/core/athlete_names.h"
#include "engine/access/table_component.h"

namespace qvx::app {

std::optional<int32_t> FindAthleteByNames(TQVXTable& athletes, std::string_view lastName,
                                          std::string_view firstName) {
    const TAthleteDisplayNames names = DisplayNamesOf(lastName, firstName);
    if (!athletes.FindKey({std::string_view(names.LastFirst)})) return std::nullopt;
    // A string shorter than its room names one athlete; one that fills it
    // may be another athlete's, cut there from a longer name.
    if (names.LastFirst.size() < DisplayNameRoom()) return athletes.FieldByName("Code").AsInteger();
    for (; !athletes.Eof() && athletes.FieldByName("LastFirst").AsString() == names.LastFirst; athletes.Next()) {
        if (athletes.FieldByName("LastName").AsString() == lastName &&
            athletes.FieldByName("FirstName").AsString() == firstName)
            return athletes.FieldByName("Code").AsInteger();
    }
    return std::nullopt;
}

}  // namespace qvx::app
