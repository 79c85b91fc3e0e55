// "Look up Athletes": lists the athletes whose "Last, First" name begins with
// a text on the shared Athletes component (index "key_name"), lets the user
// pick one, and creates a new athlete from the text.
//
// The listing (a range and a record filter, name_search.h) is removed
// whenever the window closes, by OK or otherwise: left in place it would
// narrow every other list of Athletes (the relay window's member combos),
// where typing another stored athlete's name would create a duplicate.
#pragma once

#include <optional>
#include <string_view>

#include "app/core/quick_creation.h"

namespace qvx::app {

class TDataMDL;
class TLiveSettings;

inline constexpr size_t kLastFirstWidth = 50;

class TAthleteLookup {
  public:
    explicit TAthleteLookup(TDataMDL& module) : module_(module) {}

    // "Search": Athletes lists exactly the athletes whose LastFirst begins
    // with text (case ignored); an empty text lists every athlete.
    void Search(std::string_view text);
    // The code of the athlete Athletes stands on; nullopt when none.
    std::optional<int32_t> CurrentCode() const;
    // The window closes (OK, Cancel, the close box): the listing is removed;
    // the current athlete stays current.
    void Closed();
    // "New Athlete": the listing is removed, then quick athlete creation in
    // "Last, First" order from text; on success Athletes lists exactly the
    // new athlete (its LastFirst from itself to itself), so it is current,
    // and the caller puts the outcome's LastFirst into its edit.
    TQuickAthleteOutcome NewAthlete(std::string_view text, const TLiveSettings& settings,
                                    TAddAthleteDialog& dialog);

  private:
    TDataMDL& module_;
};

}  // namespace qvx::app
