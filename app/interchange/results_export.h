// The lines of a results export: every heat of one championship with its
// result rows and relay teams, as delimited text (one record a line; the
// file itself is written by text_file.h with CR LF). In order:
//   title      GamesName D ChampionshipName            (once, before the first heat)
//   heat       CategoryName D EventName D RoundName D heat number D date D Wind
//   header     "Rank" D "Athlete" D "Country" D "Mark" D "Comments"
//   result     position D athlete D CountryAbbrv D Score D Comments   (each row)
//   relay team (empty) D member 1 D ... D member 4   (after every row of a relay event)
//   separator  an empty line, after each heat
// Values: the heat number empty when 0; the date in the short date format,
// empty when 0; the position empty when the row has none, which the import
// reads as a missing rank (a rank of 0 it refuses); the athlete is first name, a
// blank and last name, blanks trimmed, or the row's country name when that
// leaves nothing; a member is first name, a blank and last name, followed by
// "(" abbreviation ")" when the member has a country and it is not the row's;
// a place without an athlete, and every place of a row without a team, is
// empty (the import reads such a line as no member, or no team).
//
// A field is written as it is unless it holds the delimiter, a double quote,
// CR or LF; then it is put in double quotes with each inner double quote
// doubled, so that a mark "10,52" under "Comma (,)" stays one column; the
// import reads such a field back whole (template_match.h).
//
// The line counter runs as the export shows it: 3 for every heat (the title,
// heat and header lines of the first heat; the heat and header lines and the
// separator before them for every later one) and 1 for every result and
// relay team line. The last separator is not counted, so the total is the
// number of lines less one (0 for a championship without heats).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/interchange/result_parser.h"

namespace qvx::app {

inline constexpr std::array<std::string_view, 3> kExportDelimiterItems = {"Tab", "Comma (,)",
                                                                         "Semicolon (;)"};
// The status text after each counted line: kWrittenLineStatus followed by the count.
inline constexpr std::string_view kWrittenLineStatus = "Written line #";
inline constexpr std::string_view kExportBeginsStatus = "Export begins...";
inline constexpr std::string_view kExportEndsStatus = "Export Ends. Total lines Written: ";

enum class TExportDelimiter { Tab, Comma, Semicolon };  // in the order of kExportDelimiterItems
char ExportDelimiterChar(TExportDelimiter delimiter);

// Fields as read from the tables; a 0 stands for an empty number or date.
struct TExportRelayMember {
    std::string FirstName, LastName;
    int32_t Country = 0;
    std::string CountryAbbrv;
};
struct TExportResultRow {
    std::optional<int32_t> Position;  // none: the row has no position
    std::string FirstName, LastName;
    int32_t Country = 0;
    std::string CountryName, CountryAbbrv, Score, Comments;
    // The row's relay team, when it has one.
    std::optional<std::array<TExportRelayMember, 4>> Relay;
};
struct TExportHeat {
    std::string GamesName, ChampionshipName, CategoryName, EventName, RoundName;
    int32_t HeatGroupNo = 0;
    TDateTime DateEvent = 0;
    std::string Wind;
    bool IsRelay = false;  // the heat's event is a relay event
    std::vector<TExportResultRow> Rows;  // in the order of Cnt
};

// One field as it is written (quoted only when it must be).
std::string ExportField(std::string_view value, char delimiter);

class TResultsExport {
  public:
    // Receives each line without its line end.
    using TLineSink = std::function<void(std::string_view line)>;
    // Receives the count each time the export shows it.
    using TCountShown = std::function<void(int count)>;

    TResultsExport(TExportDelimiter delimiter, TDateText dateText, TLineSink sink,
                   TCountShown shown = {});

    // Writes the heat's lines (the title first, before the first heat).
    void WriteHeat(const TExportHeat& heat);
    // The count so far: the lines written less one (0 before the first heat).
    int Count() const { return count_; }

  private:
    void Line(std::initializer_list<std::string_view> fields);
    void Show(int count) const;

    char delimiter_;
    TDateText dateText_;
    TLineSink sink_;
    TCountShown shown_;
    int count_ = 0;
    std::string line_;
};

}  // namespace qvx::app
