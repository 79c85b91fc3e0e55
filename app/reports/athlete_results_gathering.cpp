#include "app/reports/athlete_results_gathering.h"

#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "app/core/data_module.h"
#include "app/reports/choice_value.h"
#include "app/core/field_selection.h"
#include "app/reports/report_own_table.h"
#include "app/reports/scratch_table.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"
#include "platform/data/field.h"

namespace qvx::app {

namespace {

constexpr std::array<const char*, 4> kMemberIndexes = {"key_ath1", "key_ath2", "Key_ath3", "Key_ath4"};

// Fields copied unchanged from a result row into a scratch row.
constexpr std::array<const char*, 11> kCopiedResultFields = {
    "Games", "Championship", "Event",  "Category", "Round",   "HeatGroupNo",
    "Cnt",   "Position",     "Country", "Score",   "Comments"};

// Fields of the scratch row that the window's field objects demand.
constexpr std::array<const char*, 10> kDemandedScratchFields = {
    "Athlete", "Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Cnt",
    "Country", "AthleteII"};

// A scratch row's key without its Athlete (always the chosen one).
using RowKey = std::tuple<int32_t, int32_t, std::string, int32_t, int32_t, int32_t, int32_t, int32_t>;

// The engine's refusal to open a table for itself while another session
// (here: another copy of the program) holds it open.
constexpr int32_t kTableHeldElsewhere = 10799;

int32_t IntOf(const TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

// The status bar of one run: a text still shown when the run ends, by its
// end or by an error, is cleared.
class TRunStatus {
  public:
    explicit TRunStatus(const TAthleteResultsGathering::TStatusSink& sink) : sink_(sink) {}
    ~TRunStatus() {
        if (!showing_) return;
        try {
            sink_("");
        } catch (...) {
            // A status bar that cannot show a text has nothing left to clear.
        }
    }
    TRunStatus(const TRunStatus&) = delete;
    TRunStatus& operator=(const TRunStatus&) = delete;

    void Show(std::string_view text) {
        if (!sink_) return;
        showing_ = !text.empty();
        sink_(text);
    }

  private:
    const TAthleteResultsGathering::TStatusSink& sink_;
    bool showing_ = false;
};

}  // namespace

// One run's choices and what it has gathered.
struct TAthleteResultsGathering::Run {
    Run(TAthleteResultsGathering& owner, const TStatusSink& sink) : self(owner), status(sink) {}

    TAthleteResultsGathering& self;
    const TStatusSink& status;
    int32_t athlete = 0;
    std::optional<int32_t> games, championship, country;
    std::optional<std::string> event;
    std::set<RowKey> gathered;
    std::string_view shown;
    TField* athleteField = nullptr;

    void Show(std::string_view text) {
        if (text == shown) return;
        shown = text;
        if (status) status(text);
    }

    std::vector<TFieldChoice> HeatChoices() const {
        std::vector<TFieldChoice> choices;
        choices.push_back({"Games", games ? std::optional<Variant>(*games) : std::nullopt});
        choices.push_back({"Championship",
                           championship ? std::optional<Variant>(*championship) : std::nullopt});
        choices.push_back({"Event", event ? std::optional<Variant>(*event) : std::nullopt});
        return choices;
    }

    // Posts a scratch row from the values the caller puts, unless the same
    // recorded result is there already.
    template <typename Fill>
    void Append(const RowKey& key, Fill fill) {
        if (!gathered.insert(key).second) return;
        TQVXTable& scratch = *self.scratch_;
        // The scratch table stays open through the run: its field is found once.
        if (athleteField == nullptr) athleteField = &scratch.FieldByName("Athlete");
        scratch.Append();
        try {
            athleteField->SetAsInteger(athlete);
            fill(scratch);
            scratch.Post();
        } catch (...) {
            scratch.Cancel();
            throw;
        }
    }

    // The result rows recorded under `recorded` (the chosen athlete or a
    // related one) that the choices keep.
    void GatherResults(int32_t recorded) {
        TQVXTable& results = *self.results_;
        TQVXTable& scratch = *self.scratch_;
        std::vector<TFieldChoice> choices = {{"Athlete", Variant(recorded)}};
        for (TFieldChoice& choice : HeatChoices()) choices.push_back(std::move(choice));
        const TFieldSelection selection(std::move(choices));
        // Field objects stay put while the tables are open: found once.
        std::vector<std::pair<const TField*, TField*>> copies;
        for (const char* field : kCopiedResultFields)
            copies.emplace_back(&results.FieldByName(field), &scratch.FieldByName(field));
        const TField &games = results.FieldByName("Games"), &championship = results.FieldByName("Championship"),
                     &eventField = results.FieldByName("Event"), &round = results.FieldByName("Round"),
                     &category = results.FieldByName("Category"),
                     &groupNo = results.FieldByName("HeatGroupNo"), &cnt = results.FieldByName("Cnt"),
                     &rowCountry = results.FieldByName("Country");
        TField& recordedField = scratch.FieldByName("AthleteII");
        const std::optional<Variant> countryValue =
            country ? std::optional<Variant>(Variant(*country)) : std::nullopt;
        selection.Apply(results);
        for (; !results.Eof(); results.Next()) {
            if (!selection.Matches(results)) continue;
            if (countryValue && !FieldHolds(rowCountry, *countryValue)) continue;
            const RowKey key{IntOf(games),    IntOf(championship), eventField.AsString(), IntOf(round),
                             IntOf(category), IntOf(groupNo),      IntOf(cnt),            recorded};
            Append(key, [&](TQVXTable&) {
                for (const auto& [from, to] : copies) to->SetValue(from->Value());
                recordedField.SetAsInteger(recorded);
            });
        }
    }

    // The field objects a relay row is copied through, found once per
    // gathering of relays (they stay put while the tables are open).
    struct RelayFields {
        explicit RelayFields(TAthleteResultsGathering& self) {
            TQVXTable &relay = *self.relays_, &team = *self.teamRows_, &scratch = *self.scratch_;
            for (const char* field : {"Games", "Championship", "Event", "Category", "Round", "Cnt"})
                copied.emplace_back(&relay.FieldByName(field), &scratch.FieldByName(field));
            copied.emplace_back(&relay.FieldByName("HGNo"), &scratch.FieldByName("HeatGroupNo"));
            for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HGNo", "Cnt"})
                teamKey.push_back(&relay.FieldByName(field));
            for (const char* field : {"Position", "Score", "Comments"})
                fromTeam.emplace_back(&team.FieldByName(field), &scratch.FieldByName(field));
            games = &relay.FieldByName("Games");
            championship = &relay.FieldByName("Championship");
            event = &relay.FieldByName("Event");
            round = &relay.FieldByName("Round");
            category = &relay.FieldByName("Category");
            groupNo = &relay.FieldByName("HGNo");
            cnt = &relay.FieldByName("Cnt");
            country = &scratch.FieldByName("Country");
            recorded = &scratch.FieldByName("AthleteII");
            position = &scratch.FieldByName("Position");
        }
        std::vector<std::pair<const TField*, TField*>> copied, fromTeam;
        std::vector<const TField*> teamKey;
        const TField *games, *championship, *event, *round, *category, *groupNo, *cnt;
        TField *country, *recorded, *position;
    };

    // The relays in which `recorded` ran, member slot by slot.
    void GatherRelays(int32_t recorded) {
        TQVXTable& relays = *self.relays_;
        const RelayFields fields(self);
        for (int slot = 1; slot <= 4; ++slot) {
            relays.CancelRange();
            relays.SetIndexName(kMemberIndexes[size_t(slot - 1)]);
            relays.SetRange({Variant(recorded)}, {Variant(recorded)});
            if (relays.IsEmpty()) continue;
            // The slot's member country: that of its first relay row.
            const Variant memberCountry = relays.FieldByName("Country" + std::to_string(slot)).Value();
            const TFieldSelection selection(HeatChoices());
            for (; !relays.Eof(); relays.Next()) {
                if (!selection.Holds(relays)) continue;
                Show(kStatusFromRelays);
                if (country && (memberCountry.IsClear() || memberCountry.Integer != *country)) continue;
                GatherRelay(fields, recorded, memberCountry);
            }
        }
    }

    void GatherRelay(const RelayFields& fields, int32_t recorded, const Variant& memberCountry) {
        const RowKey key{IntOf(*fields.games),    IntOf(*fields.championship), fields.event->AsString(),
                         IntOf(*fields.round),    IntOf(*fields.category),     IntOf(*fields.groupNo),
                         IntOf(*fields.cnt),      recorded};
        if (gathered.count(key)) return;
        TQVXTable& team = *self.teamRows_;
        std::vector<Variant> teamKey;
        teamKey.reserve(fields.teamKey.size());
        for (const TField* field : fields.teamKey) teamKey.push_back(field->Value());
        const bool teamFound = team.FindKey(teamKey);
        Append(key, [&](TQVXTable&) {
            for (const auto& [from, to] : fields.copied) to->SetValue(from->Value());
            fields.country->SetValue(memberCountry);
            fields.recorded->SetAsInteger(recorded);
            if (teamFound) {
                for (const auto& [from, to] : fields.fromTeam) to->SetValue(from->Value());
            } else {
                fields.position->SetAsInteger(0);
            }
        });
    }

    // The related athletes of the chosen one, in the order of the relation's
    // index: through key those recorded as AthleteII of a relation whose
    // AthleteI is the chosen athlete, through key_2 the other way round.
    std::vector<int32_t> Related(const char* index, const char* other) {
        TQVXTable& relation = self.module_.AthletesRel();
        relation.SetIndexName(index);
        relation.CancelRange();
        relation.SetRange({Variant(athlete)}, {Variant(athlete)});
        std::vector<int32_t> related;
        for (relation.First(); !relation.Eof(); relation.Next())
            if (!relation.FieldByName(other).IsNull()) related.push_back(relation.FieldByName(other).AsInteger());
        return related;
    }

    void GatherRelated(std::string_view statusText, const char* index, const char* other) {
        Show(statusText);
        const std::vector<int32_t> related = Related(index, other);
        for (int32_t r : related) GatherResults(r);
        self.results_->CancelRange();
        for (int32_t r : related) GatherRelays(r);
    }
};

TAthleteResultsGathering::TAthleteResultsGathering(TComponent* owner, TDataMDL& module)
    : module_(module),
      results_(MakeOwnTable(owner, "ResultsDetails", "key_athlete")),
      teamRows_(MakeOwnTable(owner, "ResultsDetails", "key")),
      relays_(MakeOwnTable(owner, "RelayDetails", kMemberIndexes[0])),
      scratch_(MakeOwnTable(owner, std::string(kAthletesResultsTempName), "key")) {}

void TAthleteResultsGathering::Open() {
    EnsureScratchTable(module_);
    results_->Open();
    teamRows_->Open();
    relays_->Open();
    OpenScratch();
}

void TAthleteResultsGathering::OpenScratch() {
    scratch_->Open();
    for (const char* field : kDemandedScratchFields) scratch_->FieldByName(field).Required = true;
}

void TAthleteResultsGathering::Close() noexcept {
    for (TQVXTable* table : {scratch_, relays_, teamRows_, results_}) {
        try {
            table->Close();
        } catch (...) {
            // Closing a read component fails only when the database is gone;
            // nothing is left to save.
        }
    }
}

std::string TAthleteResultsGathering::Gather(const TAthleteResultsChoices& choices,
                                             const TStatusSink& status) {
    TRunStatus runStatus(status);
    const TStatusSink show = [&runStatus](std::string_view text) { runStatus.Show(text); };
    // Emptying needs the table for itself: no component of ours may hold it.
    scratch_->Close();
    show(kStatusInitializing);
    try {
        scratch_->EmptyTable();
    } catch (const EQVXException& error) {
        OpenScratch();
        if (error.NativeError == kTableHeldElsewhere) return std::string(kScratchInUseMessage);
        throw;
    }
    OpenScratch();
    show("");

    const std::optional<int32_t> athlete = ChoiceCode(choices.Athlete);
    if (!athlete) return std::string(kChooseAthleteMessage);

    Run run(*this, show);
    run.athlete = *athlete;
    run.games = ChoiceCode(choices.Games);
    // A championship counts only together with its games.
    if (run.games) run.championship = ChoiceCode(choices.Championship);
    if (!choices.Event.empty()) run.event = choices.Event;
    run.country = ChoiceCode(choices.Country);

    TQVXDatabase& database = module_.QVXDatabase1();
    const bool ownTransaction = !database.InTransaction();
    if (ownTransaction) database.StartTransaction();
    try {
        run.Show(kStatusFromAthletes);
        run.GatherResults(run.athlete);
        results_->CancelRange();
        run.GatherRelays(run.athlete);
        run.GatherRelated(kStatusFromAthletesI, "key", "AthleteII");
        run.GatherRelated(kStatusFromAthletesII, "key_2", "AthleteI");
        module_.AthletesRel().CancelRange();
    } catch (...) {
        // The rows posted before the error stay, as without a transaction.
        if (ownTransaction && database.InTransaction()) database.Commit(true);
        throw;
    }
    if (ownTransaction) database.Commit(true);
    scratch_->First();
    return {};
}

}  // namespace qvx::app
