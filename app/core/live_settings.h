// The live settings every window reads: how athletes and countries are shown,
// which name the reports print, and the current category. The main window
// holds the one object; Settings.ini (settings_file.h) loads and saves the
// first three, the results windows set the current category.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

// Line 1 of Settings.ini: how athletes are shown in lists.
enum class TNameAppearance : int {
    LastFirst = 0,  // "LastName, FirstName": by the athlete's LastFirst
    FirstLast = 1,  // "FirstName, LastName": by FirstLast
};

// Line 2: how countries are shown in lists.
enum class TCountrySelection : int {
    ByAbbreviation = 0,  // by Abbrv
    ByName = 1,          // by Country
};

// Line 3: the name the reports print for an athlete.
enum class TNamePreference : int {
    OriginalName = 0,       // "By Original Athlete's Name"
    RelatedPreference = 1,  // "By Athlete's Related Preference"
};

// A combo's value that holds a code as text: the code; nullopt when the
// text is empty or no whole decimal number.
std::optional<int32_t> ChoiceCode(std::string_view value);

// The three display choices as the radio groups hold them.
struct TDisplayChoices {
    TNameAppearance NameAppearance = TNameAppearance::LastFirst;
    TCountrySelection CountrySelection = TCountrySelection::ByAbbreviation;
    TNamePreference NamePreference = TNamePreference::OriginalName;

    bool operator==(const TDisplayChoices&) const = default;
};

class TLiveSettings {
  public:
    TDisplayChoices Choices;
    // The Categories.Code last chosen in a results window, as text; empty
    // until one is chosen.
    std::string CurrentCategory;

    // The Athletes (and AthletesSorted, results lookup) field that lists show:
    // "LastFirst" or "FirstLast".
    const char* AthleteNameField() const {
        return Choices.NameAppearance == TNameAppearance::FirstLast ? "FirstLast" : "LastFirst";
    }
    // The Countries field that lists show: "Abbrv" or "Country".
    const char* CountryNameField() const {
        return Choices.CountrySelection == TCountrySelection::ByName ? "Country" : "Abbrv";
    }
    bool PrefersRelatedNames() const {
        return Choices.NamePreference == TNamePreference::RelatedPreference;
    }
    // The current category as a code (ChoiceCode).
    std::optional<int32_t> CurrentCategoryCode() const { return ChoiceCode(CurrentCategory); }
};

}  // namespace qvx::app
