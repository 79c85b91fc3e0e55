// In-memory look-ups and small builders for the import's tests.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/interchange/import_lookups.h"
#include "app/interchange/import_settings.h"
#include "platform/os/datetime.h"

namespace qvx::app::testing {

// The stored rows the parser may ask about, with a count of the questions.
class TMemoryLookups : public TImportLookups {
  public:
    std::map<std::string, TStoredEvent> Events;           // by code
    std::map<std::string, int32_t> Athletes;              // by LastFirst
    std::map<std::string, int32_t> CountriesByAbbrv;
    size_t Questions = 0;

    void AddEvent(const std::string& code, bool relay) { Events[code] = {code, relay}; }
    void AddAthlete(const std::string& surname, const std::string& first, int32_t code) {
        Athletes[surname + ", " + first] = code;
    }

    std::optional<TStoredEvent> FindEvent(std::string_view code) override {
        ++Questions;
        const auto it = Events.find(std::string(code));
        if (it == Events.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int32_t> FindAthlete(std::string_view surname, std::string_view first) override {
        ++Questions;
        const auto it = Athletes.find(std::string(surname) + ", " + std::string(first));
        if (it == Athletes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int32_t> FindCountryByAbbreviation(std::string_view abbreviation) override {
        ++Questions;
        const auto it = CountriesByAbbrv.find(std::string(abbreviation));
        if (it == CountriesByAbbrv.end()) return std::nullopt;
        return it->second;
    }
};

// Dates as dd/mm/yyyy, the application's default short date format.
inline std::string DayMonthYear(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
    return text;
}

// A list whose rows are "<code> - <title>" with the given values.
struct TListRowInit {
    const char* Code;
    const char* Title;
    const char* Value;
};
inline TImportList MakeList(std::initializer_list<TListRowInit> rows) {
    TImportList list;
    for (const TListRowInit& row : rows) list.Rows.push_back({ImportListKey(row.Code, row.Title), row.Value});
    return list;
}

}  // namespace qvx::app::testing
