// The rule every country the user stores keeps, whichever window stores it
// (the Countries window, the Add Country dialog): it has a name and an
// abbreviation (the reports and the export print the abbreviation, the
// import matches by it), and no other stored country has the same name or
// the same abbreviation (blanks around and letter case ignored). The row
// being edited is not its own duplicate. Every post of the shared Countries
// component keeps it (post_guards.h); the Add Country dialog asks it first,
// to keep its typing open for correction.
//
// The messages:
//   "Type the country's name in Country."
//   "Type the country's abbreviation in Abbrv: the reports and the export print it."
//   "The country NORWAY is already stored, as NOR."   (", as ..." only when it has one)
//   "The abbreviation NOR is already stored, for NORWAY."
#pragma once

#include <optional>
#include <string>

#include "platform/data/dataset.h"

namespace qvx::app {

// Which of a country's two boxes a refusal is about.
enum class TCountryField { Country, Abbrv };

struct TCountryRefusal {
    TCountryField Field;
    std::string Message;  // engine text
};

// The country being inserted or edited in countries (a Countries
// component), checked against the stored countries (read through a
// component of its own, so countries is not moved): the first refusal in
// the order of the messages above, or nullopt when it may be stored.
std::optional<TCountryRefusal> CountryRefusal(TDataSet& countries);

}  // namespace qvx::app
