// What each tag of a matched line does to the current values (the value as
// matched, not trimmed; "missing" is a tag after the line ran out):
//   EVENT     the event text; its first Events-list row with that exact value
//             gives the code in the row's key; a stored event with that code
//             gives the event code and the relay flag, otherwise (and without
//             such a row) the event code is empty. Missing: the text empties.
//   CATEGORY, ROUND  the key of the first list row with that exact value, or
//             empty. Missing: empty.
//   A text of EVENT, CATEGORY or ROUND that no list row holds is kept as the
//   heat's unmatched text (not a blank one: an empty round is the final); a
//   text that matches, or a missing one, clears it.
//   HGNO, WIND, RANK, MARK, COMMENTS  the value. Missing: empty.
//   DATE...   the date read by the tag's sub-format, in the short date
//             format. Missing, or a value of blanks alone (a heat without a
//             date, as the export writes it): empty, and the date parts
//             kept for later lines; never the date of the heat before.
//   ATHLETE...  with the relay flag: athlete code "0", names empty; otherwise
//             the name split, the athlete looked up by it (code, or "0"), the
//             surname and first names. Missing: "0" and empty names.
//             ATHLETE1 to ATHLETE4 then also split and look up the member
//             into the next relay row (nothing when missing), without the
//             "(ABB)" the export writes after a member of another country.
//   COUNTRY   the country looked up by abbreviation (code, or "0") and the
//             value as country text; on a "[B]" line of a relay event both
//             go to the next relay row too. Missing: "0" and empty text.
// Other tags take their value from the line and do nothing with it.
#include "app/interchange/result_parser.h"

#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "app/interchange/athlete_name_split.h"
#include "app/interchange/format_file.h"
#include "app/interchange/import_date_reader.h"
#include "app/interchange/interchange_text.h"
#include "app/interchange/template_match.h"
#include "app/interchange/text_file.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {
namespace {

// The first row of a list for each value, so that a look-up by value is one
// hash probe.
class TListIndex {
  public:
    explicit TListIndex(const TImportList& list) : list_(list) {
        for (size_t i = 0; i < list.Rows.size(); ++i)
            first_.emplace(list.Rows[i].Value, static_cast<int>(i));
    }
    // The key of the first row whose value is value; nullptr when none.
    const std::string* KeyOf(const std::string& value) const {
        const auto it = first_.find(value);
        return it == first_.end() ? nullptr : &list_.Rows[it->second].Key;
    }

  private:
    const TImportList& list_;
    std::unordered_map<std::string, int> first_;
};

struct TCurrentValues {
    std::string EventSource, EventCode;
    bool Relay = false;
    std::string Category, Round, Heat, Date, Wind;
    TUnmatchedTexts Unmatched;
    // Per result; cleared after each result line.
    std::string Rank, AthleteCode, Surname, FirstNames, CountryCode, CountryText, Mark, Comments;

    void ClearResult() {
        for (std::string* s :
             {&Rank, &AthleteCode, &Surname, &FirstNames, &CountryCode, &CountryText, &Mark, &Comments})
            s->clear();
    }
};

// A relay member's name without the mark the export puts after a member of
// another country than the team's: "(" + the country's abbreviation + ")"
// (at most three characters) closing the value. Left in, it would be read
// as part of the surname and make an athlete of its own; the member takes
// the team's country, as every member the import writes does.
std::string_view RelayMemberName(std::string_view value) {
    const std::string_view text = TrimBlanks(value);
    if (text.empty() || text.back() != ')') return value;
    const size_t open = text.rfind('(');
    if (open == std::string_view::npos || open == 0 || text.size() - open - 2 > 3) return value;
    const std::string_view name = TrimBlanks(text.substr(0, open));
    return name.empty() ? value : name;
}

class TParseRun {
  public:
    TParseRun(const TImportSettings& settings, TImportLookups& lookups, const TDateText& dateText,
              const TParseRequest& request, const TFormatFile& format)
        : lookups_(lookups),
          dateText_(dateText),
          request_(request),
          format_(format),
          events_(settings.Events),
          categories_(settings.Categories),
          rounds_(settings.Rounds),
          splitter_(settings.NonEmptyPrefixes()) {
        grids_.Results.emplace_back();
        grids_.Relays.emplace_back();
    }

    TImportGrids Run(const std::vector<std::string>& lines, int32_t startLine,
                     const TLineReadProgress& progress) {
        // At most one row a line: the rows never move, and reserved pages no
        // row reaches are never touched.
        grids_.Results.reserve(lines.size() + 1);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (progress) progress(i);
            if (static_cast<int64_t>(startLine) > static_cast<int64_t>(i) + 1) continue;
            if (state_ == format_.SectionB() && TrimBlanks(lines[i]).empty()) {
                size_t next = i + 1;
                while (next < lines.size() && TrimBlanks(lines[next]).empty()) ++next;
                if (next == lines.size()) break;
                i = next;
                state_ = lines[i].starts_with(format_.BlockStart()) ? 0 : format_.SectionA2();
            }
            size_t taken = 0;
            try {
                taken = ReadLine(lines[i], std::span(lines).subspan(i + 1));
            } catch (const EConvertError& error) {
                throw EConvertError("Error in line " + std::to_string(i + 1) +
                                    " of the results file\r\n" + error.what());
            }
            // The lines a quoted value took were read with this one.
            for (size_t k = 0; k < taken; ++k) {
                ++i;
                if (progress) progress(i);
            }
        }
        return std::move(grids_);
    }

  private:
    // Reads the line and returns how many of the following lines it took.
    size_t ReadLine(std::string_view line, std::span<const std::string> following) {
        const std::string_view templ = TrimRightBlanks(format_.TemplateOf(state_));
        const TTagMatch match = MatchTags(ResolveAlternatives(templ, TrimRightBlanks(line)), line, following);
        for (const TTagValue& tag : match.Tags) Apply(tag);
        EndLine();
        return match.LinesTaken;
    }

    void Apply(const TTagValue& t) {
        const std::string_view tag = t.Tag;
        TCurrentValues& v = values_;
        if (tag == "EVENT") {
            if (t.Found) ApplyEvent(t);
            else v.EventSource.clear();
        } else if (tag == "CATEGORY") {
            ApplyListText(categories_, t, v.Category, v.Unmatched.Category);
        } else if (tag == "ROUND") {
            ApplyListText(rounds_, t, v.Round, v.Unmatched.Round);
        } else if (tag == "HGNO") {
            v.Heat = t.Value;
        } else if (tag.starts_with("DATE")) {
            v.Date = t.Found && !TrimBlanks(t.Value).empty() ? dateText_(date_.Read(tag, t.Value)) : std::string();
        } else if (tag == "WIND") {
            v.Wind = t.Value;
        } else if (tag == "RANK") {
            v.Rank = t.Value;
        } else if (tag == "MARK") {
            v.Mark = t.Value;
        } else if (tag == "COMMENTS") {
            v.Comments = t.Value;
        } else if (tag.starts_with("ATHLETE")) {
            ApplyAthlete(t);
        } else if (tag == "COUNTRY") {
            ApplyCountry(t);
        }
    }

    // A category or round: the key of its list row, or the text kept as unmatched.
    static void ApplyListText(const TListIndex& list, const TTagValue& t, std::string& key,
                              std::string& unmatched) {
        const std::string* row = t.Found ? list.KeyOf(t.Value) : nullptr;
        key = row ? *row : std::string();
        unmatched = UnmatchedText(row != nullptr, t);
    }
    static std::string UnmatchedText(bool matched, const TTagValue& t) {
        return matched || !t.Found || TrimBlanks(t.Value).empty() ? std::string() : t.Value;
    }

    void ApplyEvent(const TTagValue& t) {
        const std::string& value = t.Value;
        values_.EventSource = value;
        values_.Unmatched.Event = UnmatchedText(events_.KeyOf(value) != nullptr, t);
        const std::optional<TStoredEvent> event = StoredEventOf(value);
        if (event) {
            values_.EventCode = event->Code;
            values_.Relay = event->IsRelay;
        } else {
            values_.EventCode.clear();
        }
    }

    void ApplyAthlete(const TTagValue& t) {
        TCurrentValues& v = values_;
        if (!t.Found || v.Relay) {
            // g++ 12 finds a copy past the largest object size in the
            // replace this assignment inlines, a false positive of its range
            // analysis (the copy is one character).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
            v.AthleteCode = "0";
#pragma GCC diagnostic pop
            v.Surname.clear();
            v.FirstNames.clear();
        } else {
            TSplitName name = splitter_.SplitAthleteName(t.Value, t.Tag);
            v.AthleteCode = CodeText(lookups_.FindAthlete(name.Surname, name.FirstNames));
            v.Surname = std::move(name.Surname);
            v.FirstNames = std::move(name.FirstNames);
        }
        const std::string_view tag = t.Tag;
        if (!t.Found || tag.size() < 8 || tag[7] < '1' || tag[7] > '4') return;
        const size_t column = kRelMember + 3 * static_cast<size_t>(tag[7] - '1');
        TSplitName member = splitter_.SplitAthleteName(RelayMemberName(t.Value), tag);
        TRelayGridRow& row = grids_.Relays.back();
        row[column] = CodeText(lookups_.FindAthlete(member.Surname, member.FirstNames));
        row[column + 1] = std::move(member.Surname);
        row[column + 2] = std::move(member.FirstNames);
    }

    void ApplyCountry(const TTagValue& t) {
        TCurrentValues& v = values_;
        if (!t.Found) {
            // The same false positive of g++ 12 as for AthleteCode above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
            v.CountryCode = "0";
#pragma GCC diagnostic pop
            v.CountryText.clear();
            return;
        }
        v.CountryCode = CodeText(lookups_.FindCountryByAbbreviation(t.Value));
        v.CountryText = t.Value;
        if (state_ == format_.SectionB() && v.Relay) {
            TRelayGridRow& row = grids_.Relays.back();
            row[kRelCountryCode] = v.CountryCode;
            row[kRelCountry] = v.CountryText;
        }
    }

    void EndLine() {
        const TCurrentValues& v = values_;
        if (state_ == format_.SectionB2() && state_ != TFormatFile::kNoLine) {
            TRelayGridRow& row = grids_.Relays.back();
            FillHeat(row);
            row[kRelCounter] = std::to_string(counter_ - 1);
            grids_.Relays.emplace_back();
            state_ = format_.SectionB();
        } else if (state_ == format_.SectionB()) {
            TResultsGridRow& row = grids_.Results.back();
            FillHeat(row);
            const TUnmatchedTexts& unmatched = v.Unmatched;
            if (!unmatched.Category.empty() || !unmatched.Event.empty() || !unmatched.Round.empty()) {
                grids_.Unmatched.resize(grids_.Results.size());
                grids_.Unmatched.back() = unmatched;
            }
            row[kResRank] = v.Rank;
            row[kResAthleteCode] = v.AthleteCode;
            row[kResLast] = v.Surname;
            row[kResFirst] = v.FirstNames;
            row[kResCountryCode] = v.CountryCode;
            row[kResCountry] = v.CountryText;
            row[kResMark] = v.Mark;
            row[kResComments] = v.Comments;
            row[kResCounter] = std::to_string(counter_);
            grids_.Results.emplace_back();
            if (format_.SectionB2() != TFormatFile::kNoLine) {
                if (const std::optional<TStoredEvent> event = StoredEventOf(v.EventSource))
                    state_ = event->IsRelay ? format_.SectionB2() : format_.SectionB();
            }
            values_.ClearResult();
            ++counter_;
        } else {
            counter_ = 1;
            ++state_;
        }
    }

    // Columns 0 to 7, the same in both grids.
    template <class Row>
    void FillHeat(Row& row) const {
        const TCurrentValues& v = values_;
        row[kResGames] = request_.Games;
        row[kResChampionship] = request_.Championship;
        row[kResCategory] = v.Category;
        row[kResEvent] = v.EventCode;
        // A round text that matched nothing leaves the cell empty.
        row[kResRound] = v.Round.empty() && v.Unmatched.Round.empty() ? std::string(kFinalRound) : v.Round;
        row[kResHeat] = v.Heat.empty() ? std::string("0") : v.Heat;
        row[kResDate] = v.Date;
        row[kResWind] = v.Wind;
    }

    // The stored event that the Events-list row of this text names.
    std::optional<TStoredEvent> StoredEventOf(const std::string& eventText) {
        const std::string* key = events_.KeyOf(eventText);
        if (key == nullptr) return std::nullopt;
        const std::string code(ImportListKeyCode(*key));
        // Events do not change while a file is parsed; each code is asked once.
        auto it = storedEvents_.find(code);
        if (it == storedEvents_.end()) it = storedEvents_.emplace(code, lookups_.FindEvent(code)).first;
        return it->second;
    }

    static std::string CodeText(std::optional<int32_t> code) {
        return code ? std::to_string(*code) : std::string("0");
    }

    TImportLookups& lookups_;
    const TDateText& dateText_;
    const TParseRequest& request_;
    const TFormatFile& format_;
    TListIndex events_, categories_, rounds_;
    TAthleteNameSplitter splitter_;
    TImportDateReader date_;
    std::map<std::string, std::optional<TStoredEvent>> storedEvents_;
    TCurrentValues values_;
    TImportGrids grids_;
    int state_ = 0;
    int counter_ = 1;
};

}  // namespace

std::string_view RequestRefusal(const TParseRequest& request) {
    if (request.StartLine.empty()) return kNoStartLineMessage;
    if (request.Games.empty()) return kNoGamesMessage;
    if (request.Championship.empty()) return kNoChampionshipMessage;
    return {};
}

TResultParser::TResultParser(const TImportSettings& settings, TImportLookups& lookups,
                             TDateText dateText)
    : settings_(settings), lookups_(lookups), dateText_(std::move(dateText)) {}

TParseOutcome TResultParser::Parse(const TParseRequest& request, std::vector<std::string> formatLines,
                                   const std::vector<std::string>& resultLines,
                                   const TLineReadProgress& progress) const {
    TParseOutcome outcome;
    outcome.Refusal = RequestRefusal(request);
    if (!outcome.Refusal.empty()) return outcome;
    const TFormatFile format(std::move(formatLines));
    outcome.Refusal = format.MissingSectionMessage();
    if (outcome.Refusal.empty()) outcome.Refusal = format.TemplateFault();
    if (!outcome.Refusal.empty()) return outcome;
    const int32_t startLine = WholeNumber(request.StartLine);
    outcome.Grids = TParseRun(settings_, lookups_, dateText_, request, format).Run(resultLines, startLine, progress);
    return outcome;
}

TParseOutcome TResultParser::ParseFiles(const TParseRequest& request, const std::string& formatPath,
                                        const std::string& resultPath,
                                        const TLineReadProgress& progress) const {
    if (const std::string_view refusal = RequestRefusal(request); !refusal.empty())
        return TParseOutcome{std::string(refusal), {}};
    std::vector<std::string> formatLines = ReadTextFileLines(formatPath);
    // A line's trailing blanks are not matched, so the CR of its line end
    // plays no part, except inside a quoted value that runs on over it.
    const std::vector<std::string> resultLines = SplitTextLinesKeepingCR(ReadTextFile(resultPath));
    return Parse(request, std::move(formatLines), resultLines, progress);
}

}  // namespace qvx::app
