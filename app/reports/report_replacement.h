// The replacement of bracketed names and pictures while a report is drawn.
// The report engine calls EnterRect for every object of a layout just before
// it draws it, the object's text still unexpanded, with the window's own
// tables positioned on the rows of the band being printed. The handler fills
// three picture objects ("Picture1" to "Picture3": the games and championship
// logos and the country flag, which ones by window) and replaces line 0 of a
// text object whose line 0 is exactly one of the bracketed names below; a
// line it leaves alone keeps its bracketed text for the engine to expand.
//
//   "[Wind]"           Championships, Events: "Wind " and the heat's wind
//   "[HeatGroupNo]"    Championships, Events: "Heat n" (a race) or "Group n";
//                      empty below 1
//   "[Position]"       all four: the position, "-" for 99 (no rank) and for none
//   "[Athlete]"        all four: the athlete's name (preferred name first)
//   "[Athletes]"       Championships, Events: the relay's four members in a line
//   "[Athlete1]".."[Athlete4]"  Championships: relay member k
//   "[AthleteII]"      Athlete results: the name a result was recorded under
//
// Names are compared exactly; the first that matches line 0 replaces it, and
// a replaced line is compared with nothing further.
//
// Preferred names (name preference "By Athlete's Related Preference"): the
// PreferedName of the athlete's first relation as AthleteI, else as
// AthleteII; an empty one counts as none. The handler moves the current rows
// of the data module's Games, Championship, Countries, Events and
// AthletesRel and does not move them back; it puts back the indexes of Games
// and Championship and removes the range it sets on AthletesRel (whose index
// stays as last set). It changes nothing stored and caches nothing.
#pragma once

#include <string>
#include <vector>

namespace qvx {
class TDataSet;
}

namespace qvx::app {

class TDataMDL;
class TLiveSettings;
class TReportPicture;

// The four report windows with results.
enum class TResultsReport { Championships, Events, CountryResults, AthleteResults };

// The object about to be drawn.
struct TReportObject {
    std::string Name;
    // The object's text lines (a picture object has none).
    std::vector<std::string>* Lines = nullptr;
    // The object's picture: set for picture objects only.
    TReportPicture* Picture = nullptr;
};

// The window's tables the engine positions: for Championships and Events the
// heat (ResultsMaster), result (ResultsDetails) and relay (RelayDetails) rows;
// for Country results the ResultsDetails row and for Athlete results the
// AthletesResultsTemp row as Result. Each with the lookup fields the window
// defines (report_window_tables.h).
struct TReportRows {
    TDataSet* Heat = nullptr;
    TDataSet* Result = nullptr;
    TDataSet* Relay = nullptr;
};

class TReportReplacer {
  public:
    // The placeholder paths are those of "emptyLogo.bmp" and "emptyFlag.bmp"
    // beside the program. The module, settings and rows must outlive the
    // replacer.
    TReportReplacer(TResultsReport report, TDataMDL& module, const TLiveSettings& settings,
                    TReportRows rows, std::string emptyLogoPath, std::string emptyFlagPath);

    // Fills the object's picture or replaces its line 0. The platform's file
    // error (EFOpenError) when a placeholder is needed and cannot be read; an
    // engine error passes on.
    void EnterRect(TReportObject& object);

  private:
    void FillPicture(TReportObject& object);
    void GamesLogo(const TDataSet& row, TReportPicture& picture);
    void ChampionshipLogo(const TDataSet& row, TReportPicture& picture);
    void CountryFlag(const TDataSet& row, TReportPicture& picture);
    bool ReplaceLine(std::string& line);
    std::string HeatGroupNo() const;
    std::string AthleteName();
    std::string RelayMembers();
    std::string RelayMember(int k);
    std::string RecordedName() const;
    // The preferred name of the athlete code in the field (empty: none).
    std::string PreferredName(const TDataSet& row, const char* codeField);
    std::string CountryField(int32_t code, const char* field);

    TResultsReport report_;
    TDataMDL& module_;
    const TLiveSettings& settings_;
    TReportRows rows_;
    std::string emptyLogoPath_, emptyFlagPath_;
};

}  // namespace qvx::app
