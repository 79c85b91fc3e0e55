// The rule every country the user stores keeps, whichever window stores it
// (the Countries window, the Add Country dialog): it has a name and an
// abbreviation (the reports and the export print the abbreviation, the
// import matches by it), and no other stored country has the same name or
// the same abbreviation (blanks around and letter case ignored). The row
// being edited is not its own duplicate.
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

class TDataMDL;

// Which of a country's two boxes a refusal is about.
enum class TCountryField { Country, Abbrv };

struct TCountryRefusal {
    TCountryField Field;
    std::string Message;  // engine text
};

// The country being inserted or edited in the shared Countries component,
// checked against the stored countries (read through a component of its
// own, so the shared one is not moved): the first refusal in the order of
// the messages above, or nullopt when it may be stored.
std::optional<TCountryRefusal> CountryRefusal(TDataMDL& module);

// While it lives, every post of the shared Countries component keeps the
// rule, whatever asks for the post (the navigator's Post, a move to another
// record, closing the window): a refused post asks the refused field's
// control for the focus and raises the dataset error with the refusal's
// message, so the row stays in edit or insert state with what was typed.
// The BeforePost handler the component had runs first; it is put back when
// this ends.
class TCountryPostRule {
  public:
    explicit TCountryPostRule(TDataMDL& module);
    ~TCountryPostRule();
    TCountryPostRule(const TCountryPostRule&) = delete;
    TCountryPostRule& operator=(const TCountryPostRule&) = delete;

  private:
    TDataMDL& module_;
    TDataSetNotifyEvent savedBeforePost_;
};

}  // namespace qvx::app
