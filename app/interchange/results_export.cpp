#include "app/interchange/results_export.h"

#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

std::string NumberOrEmpty(int32_t value) {
    return value == 0 ? std::string() : std::to_string(value);
}

// Empty for a place of the team without an athlete, so that the import
// reads no member there; the abbreviation only for a member of another
// country than the team's (a member without a country has none to add).
std::string MemberText(const TExportRelayMember& member, int32_t teamCountry) {
    std::string text(TrimBlanks(member.FirstName + " " + member.LastName));
    if (!text.empty() && member.Country != 0 && member.Country != teamCountry)
        text += "(" + member.CountryAbbrv + ")";
    return text;
}

}  // namespace

char ExportDelimiterChar(TExportDelimiter delimiter) {
    switch (delimiter) {
        case TExportDelimiter::Comma: return ',';
        case TExportDelimiter::Semicolon: return ';';
        case TExportDelimiter::Tab: break;
    }
    return '\t';
}

std::string ExportField(std::string_view value, char delimiter) {
    if (value.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string_view::npos)
        return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

TResultsExport::TResultsExport(TExportDelimiter delimiter, TDateText dateText, TLineSink sink,
                               TCountShown shown)
    : delimiter_(ExportDelimiterChar(delimiter)),
      dateText_(std::move(dateText)),
      sink_(std::move(sink)),
      shown_(std::move(shown)) {}

void TResultsExport::Line(std::initializer_list<std::string_view> fields) {
    line_.clear();
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) line_ += delimiter_;
        first = false;
        line_ += ExportField(field, delimiter_);
    }
    sink_(line_);
}

void TResultsExport::Show(int count) const {
    if (shown_) shown_(count);
}

void TResultsExport::WriteHeat(const TExportHeat& heat) {
    if (count_ == 0) Line({heat.GamesName, heat.ChampionshipName});
    Show(count_ + 1);
    const std::string date = heat.DateEvent == 0 ? std::string() : dateText_(heat.DateEvent);
    Line({heat.CategoryName, heat.EventName, heat.RoundName, NumberOrEmpty(heat.HeatGroupNo), date,
          heat.Wind});
    Show(count_ + 2);
    Line({"Rank", "Athlete", "Country", "Mark", "Comments"});
    count_ += 3;
    Show(count_);
    for (const TExportResultRow& row : heat.Rows) {
        std::string athlete(TrimBlanks(row.FirstName + " " + row.LastName));
        if (athlete.empty()) athlete = row.CountryName;
        Line({row.Position ? std::to_string(*row.Position) : std::string(), athlete, row.CountryAbbrv, row.Score, row.Comments});
        Show(++count_);
        if (heat.IsRelay) {
            // Every result of a relay event has its members' line, empty for
            // a row without a team: the import reads the line after each
            // such result as its members.
            static const std::array<TExportRelayMember, 4> kNoTeam{};
            const auto& m = row.Relay ? *row.Relay : kNoTeam;
            Line({"", MemberText(m[0], row.Country), MemberText(m[1], row.Country),
                  MemberText(m[2], row.Country), MemberText(m[3], row.Country)});
            Show(++count_);
        }
    }
    sink_("");
}

}  // namespace qvx::app
