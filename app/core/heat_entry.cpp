#include "app/core/heat_entry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/core/data_module.h"
#include "app/core/duplicate_key.h"
#include "app/core/heat_deletion.h"
#include "app/core/live_settings.h"
#include "app/core/own_table.h"
#include "app/core/result_rows_move.h"
#include "app/core/results_search.h"
#include "engine/access/table_component.h"
#include "platform/data/db_error.h"
#include "platform/data/field.h"

namespace qvx::app {

namespace {

using TRowKey = std::pair<THeatKey, int32_t>;

TRowKey RowKeyOf(const TDataSet& rows) {
    return {HeatKeyOf(rows), rows.FieldByName("Cnt").AsInteger()};
}

bool Editing(const TDataSet& dataSet) {
    return dataSet.State() == dsInsert || dataSet.State() == dsEdit;
}

void CancelPending(TDataSet& dataSet) {
    if (dataSet.Active() && Editing(dataSet)) dataSet.Cancel();
}

void Fire(const TDataSetNotifyEvent& event, TDataSet& dataSet) {
    if (event) event(dataSet);
}

void Fire(const TFilterRecordEvent& event, TDataSet& dataSet, bool& accept) {
    if (event) event(dataSet, accept);
}

bool HeatStored(const THeatKey& key) {
    TOwnTable heats("ResultsMaster", "key");
    return heats->FindKey(key.Values());
}

}  // namespace

TEventFlags EventFlagsOf(std::string_view eventCode) {
    TOwnTable events("Events", "key");
    TEventFlags flags;
    if (events->FindKey({Variant(std::string(eventCode))})) {
        flags.IsRace = events->FieldByName("IsRace").AsBoolean();
        flags.IsRelay = events->FieldByName("IsRelay").AsBoolean();
    }
    return flags;
}

std::string_view HeatNumberLabel(const TEventFlags& flags) {
    return flags.IsRace ? kHeatNumberLabel : kGroupNumberLabel;
}

std::optional<int32_t> ChosenAthletesCountry(std::string_view athleteValue) {
    const std::optional<int32_t> code = ChoiceCode(athleteValue);
    if (!code) return std::nullopt;
    TOwnTable athletes("Athletes", "key");
    if (!athletes->FindKey({Variant(*code)})) return std::nullopt;
    const TField& country = athletes->FieldByName("Country");
    if (country.IsNull()) return std::nullopt;
    return country.AsInteger();
}

void CategoryChosen(TLiveSettings& settings, std::string_view categoryValue) {
    settings.CurrentCategory = std::string(categoryValue);
}

bool AnotherHeatHoldsTheKey(TDataMDL& module) {
    TQVXTable& heats = module.ResultsMaster();
    for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"})
        if (heats.FieldByName(field).IsNull()) return false;
    return AnotherRowHoldsTheKey(heats, "ResultsMaster", "key", HeatKeyOf(heats).Values());
}

namespace {

// Posts the heat (after a row being typed, and rowsPosted); nullopt when it
// went through, the duplicate-heat message when another heat holds its key
// (before the post, or, raced by another instance, after the engine refused
// it).
std::optional<std::string> PostUnlessStored(TDataMDL& module, const std::function<void()>& rowsPosted = {}) {
    if (AnotherHeatHoldsTheKey(module)) return std::string(kHeatExistsMessage);
    module.ResultsDetails().CheckBrowseMode();
    if (rowsPosted) rowsPosted();
    try {
        module.ResultsMaster().Post();
    } catch (const EDatabaseError&) {
        if (AnotherHeatHoldsTheKey(module)) return std::string(kHeatExistsMessage);
        throw;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- Add New Results

TNewHeatEntry::TNewHeatEntry(TDataMDL& module, TLiveSettings& settings)
    : module_(module), settings_(settings) {}

TNewHeatEntry::~TNewHeatEntry() { StopWatching(); }

void TNewHeatEntry::Watch() {
    if (watching_) return;
    TQVXTable& rows = module_.ResultsDetails();
    savedBeforeEdit_ = rows.BeforeEdit;
    savedBeforePost_ = rows.BeforePost;
    savedAfterPost_ = rows.AfterPost;
    rows.BeforeEdit = [this](TDataSet& dataSet) {
        Fire(savedBeforeEdit_, dataSet);
        editedRow_ = RowKeyOf(dataSet);
    };
    rows.BeforePost = [this](TDataSet& dataSet) {
        Fire(savedBeforePost_, dataSet);
        inserting_ = dataSet.State() == dsInsert;
    };
    rows.AfterPost = [this](TDataSet& dataSet) {
        const TRowKey now = RowKeyOf(dataSet);
        if (inserting_) {
            if (std::find(posted_.begin(), posted_.end(), now) == posted_.end()) posted_.push_back(now);
        } else if (editedRow_) {
            const auto was = std::find(posted_.begin(), posted_.end(), *editedRow_);
            if (was != posted_.end()) *was = now;
        }
        inserting_ = false;
        editedRow_.reset();
        Fire(savedAfterPost_, dataSet);
    };
    watching_ = true;
    HideStoredHeatsRows();
}

void TNewHeatEntry::HideStoredHeatsRows() {
    TQVXTable& rows = module_.ResultsDetails();
    savedFiltered_ = rows.Filtered();
    savedOnFilterRecord_ = rows.OnFilterRecord();
    storedHeats_ = std::make_unique<TOwnTable>("ResultsMaster", "key");
    // Every row shown has the header's key: the stored heat's rows are
    // hidden, a new heat's rows (and rows without a stored heat) shown.
    rows.SetOnFilterRecord([this](TDataSet& row, bool& accept) {
        if (savedFiltered_) Fire(savedOnFilterRecord_, row, accept);
        if (accept) accept = !(*storedHeats_)->FindKey(HeatKeyOf(row).Values());
    });
    rows.SetFiltered(true);
}

void TNewHeatEntry::StopWatching() noexcept {
    if (!watching_) return;
    TQVXTable& rows = module_.ResultsDetails();
    rows.BeforeEdit = std::move(savedBeforeEdit_);
    rows.BeforePost = std::move(savedBeforePost_);
    rows.AfterPost = std::move(savedAfterPost_);
    watching_ = false;
    try {
        rows.SetFiltered(savedFiltered_);
        rows.SetOnFilterRecord(std::move(savedOnFilterRecord_));
    } catch (...) {
        // A closed table has no rows to show again.
    }
    storedHeats_.reset();
}

void TNewHeatEntry::Opened() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPending(module_.ResultsDetails());
    CancelPending(heats);
    posted_.clear();
    eventFlags_.clear();
    Watch();
    heats.Insert();
    headerChanged_ = true;
}

void TNewHeatEntry::StartNextHeat(const Variant& games, const Variant& championship) {
    TQVXTable& heats = module_.ResultsMaster();
    heats.Insert();
    heats.FieldByName("Games").SetValue(games);
    heats.FieldByName("Championship").SetValue(championship);
}

std::optional<THeatKey> TNewHeatEntry::HeaderKey() const {
    const TQVXTable& heats = module_.ResultsMaster();
    for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"})
        if (heats.FieldByName(field).IsNull()) return std::nullopt;
    return HeatKeyOf(heats);
}

std::optional<THeatKey> TNewHeatEntry::UnsavedHeaderKey() const {
    std::optional<THeatKey> key = HeaderKey();
    if (key && HeatStored(*key)) key.reset();
    return key;
}

std::optional<std::string> TNewHeatEntry::DuplicateMessage() const {
    const std::optional<THeatKey> key = HeaderKey();
    if (key && HeatStored(*key)) return std::string(kHeatExistsMessage);
    return std::nullopt;
}

void TNewHeatEntry::GatherRows() {
    if (posted_.empty() || module_.ResultsDetails().State() != dsBrowse) return;
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    if (!header) return;
    std::map<THeatKey, std::set<int32_t>> elsewhere;
    for (const auto& [key, cnt] : posted_)
        if (key != *header) elsewhere[key].insert(cnt);
    for (const auto& [key, cnts] : elsewhere)
        for (const int32_t cnt : MoveResultRows(module_, key, *header, cnts))
            *std::find(posted_.begin(), posted_.end(), TRowKey{key, cnt}) = {*header, cnt};
}

void TNewHeatEntry::HeaderLeft() { GatherRows(); }

std::optional<std::string> TNewHeatEntry::RowGridEntered() { return DuplicateMessage(); }

std::optional<std::string> TNewHeatEntry::NumberEntered() {
    if (!headerChanged_) return std::nullopt;
    headerChanged_ = false;
    return DuplicateMessage();
}

bool TNewHeatEntry::CommentsTabbed() {
    TQVXTable& rows = module_.ResultsDetails();
    if (rows.State() == dsInsert) rows.Post();
    const TField& event = module_.ResultsMaster().FieldByName("Event");
    if (event.IsNull()) return false;
    const std::string code = event.AsString();
    auto known = eventFlags_.find(code);
    if (known == eventFlags_.end()) known = eventFlags_.emplace(code, EventFlagsOf(code)).first;
    return known->second.IsRelay;
}

std::optional<std::string> TNewHeatEntry::SaveResults() {
    TQVXTable& heats = module_.ResultsMaster();
    const Variant games = heats.FieldByName("Games").Value();
    const Variant championship = heats.FieldByName("Championship").Value();
    if (std::optional<std::string> refusal = PostUnlessStored(module_, [this] { GatherRows(); })) return refusal;
    // The saved heat's rows are no longer the window's; rows that could not
    // follow the header (their Nbr taken) still are.
    const THeatKey saved = HeatKeyOf(heats);
    std::erase_if(posted_, [&saved](const TRowKey& row) { return row.first == saved; });
    StartNextHeat(games, championship);
    return std::nullopt;
}

int32_t TNewHeatEntry::CancelResults() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPending(module_.ResultsDetails());
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    std::map<THeatKey, std::set<int32_t>> byHeat;
    for (const auto& [key, cnt] : posted_)
        if (key != header) byHeat[key].insert(cnt);
    int32_t deleted = 0;
    InOneTransaction(module_, [&] {
        // Under the header's key every row is the unsaved heat's.
        if (header) deleted += DeleteHeatRows(module_, *header);
        for (const auto& [key, cnts] : byHeat) deleted += DeleteResultRows(module_, key, cnts);
    });
    posted_.clear();
    const Variant games = heats.FieldByName("Games").Value();
    const Variant championship = heats.FieldByName("Championship").Value();
    CancelPending(heats);
    StartNextHeat(games, championship);
    return deleted;
}

bool TNewHeatEntry::HasUnsavedRows() const {
    TOwnTable rows("ResultsDetails", "key");
    // A posted row may have been deleted since (the navigator's Delete).
    for (const auto& [key, cnt] : posted_)
        if (rows->FindKey(key.RowValues(cnt))) return true;
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    if (!header) return false;
    rows->SetRange(header->Values(), header->Values());
    return !rows->IsEmpty();
}

void TNewHeatEntry::Closed() {
    CancelPending(module_.ResultsDetails());
    CancelPending(module_.ResultsMaster());
    ReleaseChampionships(module_);
    StopWatching();
}

std::vector<std::pair<THeatKey, int32_t>> TNewHeatEntry::PostedRows() const { return posted_; }

// ---------------------------------------------------------------- Results

namespace {

// The values of the dataset's data fields (not its lookup fields), by name.
std::vector<std::pair<std::string, Variant>> DataFieldValues(const TDataSet& dataSet) {
    std::vector<std::pair<std::string, Variant>> values;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const TField& field = *dataSet.Fields()[i];
        if (field.FieldKind() == fkData) values.emplace_back(field.FieldName(), field.Value());
    }
    return values;
}

void PutFieldValues(TDataSet& dataSet, const std::vector<std::pair<std::string, Variant>>& values) {
    for (const auto& [name, value] : values) dataSet.FieldByName(name).SetValue(value);
}

// The heat back in edit mode with the values typed, after a refusal.
void TakeUpTyping(TDataSet& heats, const std::vector<std::pair<std::string, Variant>>& typed) {
    heats.Edit();
    PutFieldValues(heats, typed);
}

// Puts a pending change of the dataset into its record: posted when changed,
// cancelled when untouched.
void StorePending(TDataSet& dataSet) {
    if (!dataSet.Active() || !Editing(dataSet)) return;
    dataSet.UpdateRecord();
    if (dataSet.Modified())
        dataSet.Post();
    else
        dataSet.Cancel();
}

}  // namespace

TStoredHeatEdit::~TStoredHeatEdit() { StopWatching(); }

void TStoredHeatEdit::Opened() {
    stored_.reset();
    if (watching_) return;
    TQVXTable& heats = module_.ResultsMaster();
    savedAfterEdit_ = heats.AfterEdit;
    heats.AfterEdit = [this](TDataSet& dataSet) {
        stored_ = HeatKeyOf(dataSet);
        Fire(savedAfterEdit_, dataSet);
    };
    watching_ = true;
}

void TStoredHeatEdit::Closed() { StopWatching(); }

void TStoredHeatEdit::StopWatching() noexcept {
    if (!watching_) return;
    module_.ResultsMaster().AfterEdit = std::move(savedAfterEdit_);
    watching_ = false;
}

bool TStoredHeatEdit::KeyChanged() const {
    const TQVXTable& heats = module_.ResultsMaster();
    return stored_ && heats.State() == dsEdit && HeatKeyOf(heats) != *stored_;
}

void TStoredHeatEdit::DeleteHeat() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPending(module_.ResultsDetails());
    if (heats.State() == dsEdit) heats.Cancel();
    if (heats.IsEmpty()) return;
    const THeatKey key = HeatKeyOf(heats);
    InOneTransaction(module_, [&] {
        heats.Delete();
        DeleteHeatRows(module_, key);
    });
    heats.First();
    stored_.reset();
    if (heats.IsEmpty())
        heats.Insert();
    else
        heats.Edit();
}

std::optional<std::string> TStoredHeatEdit::PostHeat() {
    if (!KeyChanged()) {
        if (std::optional<std::string> refusal = PostUnlessStored(module_)) return refusal;
        module_.ResultsMaster().Edit();
        return std::nullopt;
    }
    TQVXTable& heats = module_.ResultsMaster();
    if (AnotherHeatHoldsTheKey(module_)) return std::string(kHeatExistsMessage);
    // A row being typed is the heat's: posted under the key it is stored
    // under, it follows the heat with the others.
    module_.ResultsDetails().CheckBrowseMode();
    const THeatKey from = *stored_;
    const THeatKey to = HeatKeyOf(heats);
    // A transaction starts only while this session holds no record lock: the
    // heat as typed is stored through a component of its own, and the
    // shared one lets go of its edit meanwhile (taken up again, as typed,
    // when the change is refused).
    const std::vector<std::pair<std::string, Variant>> typed = DataFieldValues(heats);
    heats.Cancel();
    std::optional<std::string> refusal;
    try {
        InOneTransaction(module_, [&] {
            if (HeatHasRows(to)) {
                refusal = std::string(kRowsUnderNewKeyMessage);
                return;
            }
            TOwnTable heat("ResultsMaster", "key");
            if (!heat->FindKey(from.Values())) {
                refusal = std::string(kHeatGoneMessage);
                return;
            }
            heat->Edit();
            PutFieldValues(*heat, typed);
            heat->Post();
            MoveHeatRows(module_, from, to);
        });
    } catch (const ERecordBusyError&) {
        refusal = std::string(kHeatRowsBusyMessage);
    } catch (const EDatabaseError&) {
        if (!HeatStored(to)) {
            TakeUpTyping(heats, typed);
            throw;
        }
        refusal = std::string(kHeatExistsMessage);
    }
    if (refusal) {
        TakeUpTyping(heats, typed);
        return refusal;
    }
    RefreshIfBrowsing(module_.ResultsDetails());
    RefreshIfBrowsing(module_.RelayDetails());
    heats.Refresh();
    // The heat may have left Search Results' selection with its old key.
    if (!heats.FindKey(to.Values())) {
        RemoveHeatSelection(module_);
        heats.FindKey(to.Values());
    }
    heats.Edit();
    return std::nullopt;
}

std::optional<std::string> TStoredHeatEdit::StoreChanges() {
    StorePending(module_.ResultsDetails());
    TQVXTable& heats = module_.ResultsMaster();
    if (!heats.Active() || heats.State() != dsEdit) return std::nullopt;
    heats.UpdateRecord();
    if (!heats.Modified()) {
        heats.Cancel();
        return std::nullopt;
    }
    return PostHeat();
}

void TStoredHeatEdit::DropChanges() {
    CancelPending(module_.ResultsDetails());
    CancelPending(module_.ResultsMaster());
}

}  // namespace qvx::app
