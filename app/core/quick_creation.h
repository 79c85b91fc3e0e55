// Quick creation of an athlete or a country from the text typed into a
// combo that matches no row: the results windows' athlete and country
// combos, the relay window's member and country combos, the athlete look-up's
// "New Athlete" and the Add Athlete dialog's country combo.
//
// Quick athlete creation checks the text before anything is started: a text
// without a comma is refused with the message of the combo's order, and so is
// any text while no category has been chosen (kNoCategoryMessage names the
// box to fill); in both cases Athletes is left as it was (not in insert
// state). Only then is the athlete inserted into the shared Athletes
// component with the parsed names and the current category, and the Add
// Athlete dialog shown. On OK the first name as it then stands is put in the
// form of first_name_form.h, the display strings are built from the names,
// the athlete is posted and added to the athletes mirror,
// and its names to the name lists; on Cancel the insert is cancelled. A post
// the engine refuses cancels the insert too and passes the error on, so
// Athletes is never left in insert state.
//
// Quick country creation inserts a Countries row named by the text in upper
// case, shows the Add Country dialog and posts (OK) or cancels (Cancel); a
// refused post cancels and passes the error on. The dialog gives OK only for
// a country that keeps the countries' rule (country_rule.h).
//
// A combo's typed text goes through AthleteForTypedText, which looks in the
// Athletes table itself before it creates anything: a combo lists what its
// list held when it was filled, and an athlete another instance of the
// program added since is not to be created a second time.
//
// The dialogs are the windows layer's; they work on the row being inserted
// in the shared component and answer OK or Cancel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/typed_athlete_name.h"

namespace qvx::app {

class TDataMDL;
class TLiveSettings;

// The refusal of a new athlete while the current category is empty: the
// category a new athlete is given is the M/W chosen in a results window.
inline constexpr std::string_view kNoCategoryMessage =
    "Choose M/W first: a new athlete is given the category chosen there.";

// "Add Athlete": the user checks the names and chooses the country of the
// athlete being inserted in the shared Athletes component.
class TAddAthleteDialog {
  public:
    virtual ~TAddAthleteDialog() = default;
    // True for OK.
    virtual bool Run() = 0;
};

// "Add Country": the user adds the abbreviation of the country being
// inserted in the shared Countries component.
class TAddCountryDialog {
  public:
    virtual ~TAddCountryDialog() = default;
    virtual bool Run() = 0;
};

// What the combo does with the typed text: accepted (a row was created or
// found, the combo takes Code) or refused (Message, when not empty, is shown
// first).
struct TQuickAthleteOutcome {
    bool Accepted = false;
    // The athlete was stored already (found, not created): nothing was
    // shown, and the row's country is left to the rule for a chosen athlete.
    bool Stored = false;
    std::string Message;
    int32_t Code = 0;
    // The new athlete's country (the row's or member's country combo takes
    // it), nullopt when none was chosen.
    std::optional<int32_t> Country;
    std::string LastFirst, FirstLast;
};

struct TQuickCountryOutcome {
    bool Accepted = false;
    int32_t Code = 0;
};

TQuickAthleteOutcome CreateAthleteFromText(TDataMDL& module, const TLiveSettings& settings,
                                           std::string_view text, TNameOrder order,
                                           TAddAthleteDialog& dialog);

// A combo's typed text: the stored athlete whose last and first names are
// the text's (as quick creation would store them; case ignored; the first
// found when there are several), else quick creation. The stored athlete's
// mirror row is added or put right (another instance may have added or
// renamed the athlete since the mirror was filled).
TQuickAthleteOutcome AthleteForTypedText(TDataMDL& module, const TLiveSettings& settings,
                                         std::string_view text, TNameOrder order,
                                         TAddAthleteDialog& dialog);

TQuickCountryOutcome CreateCountryFromText(TDataMDL& module, std::string_view text,
                                           TAddCountryDialog& dialog);

}  // namespace qvx::app
