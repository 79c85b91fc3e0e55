#include "app/core/heat_entry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/core/added_filter.h"
#include "app/core/data_module.h"
#include "app/core/deleted_elsewhere.h"
#include "app/core/duplicate_key.h"
#include "app/core/heat_deletion.h"
#include "app/core/live_settings.h"
#include "app/core/new_rows_under_stored_heat.h"
#include "app/core/own_table.h"
#include "app/core/pending_change.h"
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

void Fire(const TDataSetNotifyEvent& event, TDataSet& dataSet) {
    if (event) event(dataSet);
}

// Whether the heat key fields of the record (ResultsMaster or
// ResultsDetails) all hold a value.
bool KeyComplete(const TDataSet& dataSet) {
    for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"})
        if (dataSet.FieldByName(field).IsNull()) return false;
    return true;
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

std::string_view HeatNumberCaption(std::string_view eventCode, bool enteringNewHeats) {
    if (eventCode.empty() && enteringNewHeats) return kNewHeatNumberLabel;
    return HeatNumberLabel(EventFlagsOf(eventCode));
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
    if (!KeyComplete(heats)) return false;
    return AnotherRowHoldsTheKey(heats, "ResultsMaster", "key", HeatKeyOf(heats).Values());
}

std::string_view RelayEventKeptMessage(bool relayRows) {
    return relayRows ? "The results of this heat are relay teams, so its event must be a relay event.\r\n"
                       "The heat's key was not changed."
                     : "The results of this heat are not relay teams, so its event cannot be a relay event.\r\n"
                       "The heat's key was not changed.";
}

std::string RowKeptApartMessage(int32_t cnt) {
    const std::string nbr = std::to_string(cnt);
    return "CAN'T PROCEED!!! This heat already has a row Nbr " + nbr +
           "\r\nThe row typed as Nbr " + nbr + " stayed with the heat as it was before\r\n"
           "Change the heat back and give that row another Nbr, or drop the rows with Cancel Results";
}

std::string_view RowsOfOtherKindMessage(bool relayRows) {
    return relayRows ? "CAN'T PROCEED!!! The results typed for this heat are relay teams\r\n"
                       "They stayed with the heat as it was before: an event that is not a relay cannot have them\r\n"
                       "Change the event back to a relay event, or drop the rows with Cancel Results"
                     : "CAN'T PROCEED!!! The results typed for this heat are not relay teams\r\n"
                       "They stayed with the heat as it was before: a relay event cannot have them\r\n"
                       "Change the event back to one that is not a relay, or drop the rows with Cancel Results";
}

std::string RowsGoneMessage(const std::set<int32_t>& cnts) {
    std::string nbrs;
    for (const int32_t cnt : cnts) nbrs += (nbrs.empty() ? "" : ", ") + std::to_string(cnt);
    const bool one = cnts.size() == 1;
    return std::string("CAN'T PROCEED!!! The ") + (one ? "result Nbr " : "results Nbr ") + nbrs +
           " typed for this heat " + (one ? "is" : "are") + " no longer stored\r\nAnother user has deleted " +
           (one ? "it" : "them") + "; the heat was not saved\r\nCheck the heat's results and save it again";
}

namespace {

// Whether result rows typed under event `from` may stand under event `to`:
// a relay event's rows are relay teams, another event's rows are not, so
// both are relay events or neither.
bool RowsFitEvent(const std::string& from, const std::string& to) {
    return from == to || EventFlagsOf(from).IsRelay == EventFlagsOf(to).IsRelay;
}

// Posts the heat after a row being typed, and after rowsPosted, which may
// refuse (its message is returned and the heat is not posted); nullopt when
// it went through, `exists` when another heat holds its key (before the
// post, or, raced by another instance, after the engine refused it).
std::optional<std::string> PostUnlessStored(
    TDataMDL& module, std::string_view exists,
    const std::function<std::optional<std::string>()>& rowsPosted = {}) {
    if (AnotherHeatHoldsTheKey(module)) return std::string(exists);
    module.ResultsDetails().CheckBrowseMode();
    if (rowsPosted)
        if (std::optional<std::string> refusal = rowsPosted()) return refusal;
    try {
        module.ResultsMaster().Post();
    } catch (const EDatabaseError&) {
        if (AnotherHeatHoldsTheKey(module)) return std::string(exists);
        throw;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- Add New Results

TNewHeatEntry::TNewHeatEntry(TDataMDL& module, TLiveSettings& settings)
    : module_(module),
      settings_(settings),
      claims_(std::make_unique<THeatClaims>(module.QVXDatabase1().DatabaseFileName())) {}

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
        ClaimHeatOfRow(dataSet);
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
    storedHeats_ = std::make_unique<TOwnTable>("ResultsMaster", "key");
    // Every row shown has the header's key: the stored heat's rows and the
    // rows of a heat another copy enters are hidden, a new heat's rows (and
    // rows without a stored heat that no running copy claims) shown.
    rowsFilter_ = std::make_unique<TAddedFilter>(module_.ResultsDetails(), [this](TDataSet& row) {
        const THeatKey heat = HeatKeyOf(row);
        if ((*storedHeats_)->FindKey(heat.Values())) return false;
        if (!claims_->HeldElsewhere(heat)) return true;
        hidClaimedRows_ = true;
        return false;
    });
}

void TNewHeatEntry::StopWatching() noexcept {
    if (!watching_) return;
    TQVXTable& rows = module_.ResultsDetails();
    rows.BeforeEdit = std::move(savedBeforeEdit_);
    rows.BeforePost = std::move(savedBeforePost_);
    rows.AfterPost = std::move(savedAfterPost_);
    watching_ = false;
    rowsFilter_.reset();
    storedHeats_.reset();
}

void TNewHeatEntry::ClaimHeatOfRow(const TDataSet& row) {
    // A row without its whole key is refused by its own post.
    if (!KeyComplete(row)) return;
    if (!claims_->Take(HeatKeyOf(row))) throw EDatabaseError(std::string(kHeatInOtherCopyMessage));
}

void TNewHeatEntry::Opened() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPendingChange(module_.ResultsDetails());
    CancelPendingChange(heats);
    posted_.clear();
    eventFlags_.clear();
    claims_ = std::make_unique<THeatClaims>(module_.QVXDatabase1().DatabaseFileName());
    hidClaimedRows_ = false;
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
    if (!KeyComplete(heats)) return std::nullopt;
    return HeatKeyOf(heats);
}

std::optional<THeatKey> TNewHeatEntry::UnsavedHeaderKey() const {
    std::optional<THeatKey> key = HeaderKey();
    if (key && HeatStored(*key)) key.reset();
    return key;
}

std::optional<std::string> TNewHeatEntry::EntryRefusal() {
    const std::optional<THeatKey> key = HeaderKey();
    if (!key) return std::nullopt;
    if (HeatStored(*key)) return std::string(kHeatExistsMessage);
    if (claims_->Holds(*key)) return std::nullopt;
    const bool taken = claims_->Take(*key);
    // The rows are read again when what they show changed: rows hidden as
    // another copy's are now this window's, or rows shown before another
    // copy claimed their heat are that copy's.
    if (!taken || hidClaimedRows_) {
        hidClaimedRows_ = false;
        TQVXTable& rows = module_.ResultsDetails();
        RefreshIfBrowsing(rows);
        // Rows shown now for the first time are entered at the first, as
        // when the header brings them.
        if (taken && rows.State() == dsBrowse) rows.First();
    }
    if (!taken) return std::string(kHeatInOtherCopyMessage);
    return std::nullopt;
}

void TNewHeatEntry::GatherRows() {
    if (posted_.empty() || module_.ResultsDetails().State() != dsBrowse) return;
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    if (!header) return;
    std::map<THeatKey, std::set<int32_t>> elsewhere;
    for (const auto& [key, cnt] : posted_)
        if (key != *header) elsewhere[key].insert(cnt);
    // Relay teams never follow into an event that is not a relay, nor
    // other rows into a relay event.
    std::erase_if(elsewhere, [&header](const auto& rows) { return !RowsFitEvent(rows.first.Event, header->Event); });
    // Into a heat another copy enters, no row follows.
    if (elsewhere.empty() || !claims_->Take(*header)) return;
    for (const auto& [key, cnts] : elsewhere)
        for (const int32_t cnt : MoveResultRows(module_, key, *header, cnts))
            *std::find(posted_.begin(), posted_.end(), TRowKey{key, cnt}) = {*header, cnt};
}

std::optional<int32_t> TNewHeatEntry::RowKeptApart(const THeatKey& heat) const {
    TOwnTable rows("ResultsDetails", "key");
    for (const auto& [key, cnt] : posted_)
        if (key != heat && rows->FindKey(key.RowValues(cnt))) return cnt;
    return std::nullopt;
}

std::optional<bool> TNewHeatEntry::RowsOfOtherKind(const THeatKey& heat) const {
    std::set<std::string> events;
    for (const auto& [key, cnt] : posted_) events.insert(key.Event);
    for (const std::string& event : events)
        if (!RowsFitEvent(event, heat.Event)) return EventFlagsOf(event).IsRelay;
    return std::nullopt;
}

void TNewHeatEntry::ReleaseUnneededClaims() {
    std::set<THeatKey> needed;
    if (const std::optional<THeatKey> header = HeaderKey()) needed.insert(*header);
    for (const auto& [key, cnt] : posted_) needed.insert(key);
    claims_->KeepOnly(needed);
}

std::optional<std::string> TNewHeatEntry::ForgetRowsGone() {
    std::map<THeatKey, std::set<int32_t>> gone;
    {
        TOwnTable rows("ResultsDetails", "key");
        for (const auto& [key, cnt] : posted_)
            if (!rows->FindKey(key.RowValues(cnt))) gone[key].insert(cnt);
    }
    if (gone.empty()) return std::nullopt;
    // Under a heat this window holds, no other copy starts a team meanwhile.
    InOneTransaction(module_, [&] {
        for (const auto& [key, cnts] : gone)
            if (claims_->Holds(key)) DeleteTeamsWithoutRow(module_, key, cnts);
    });
    std::set<int32_t> nbrs;
    for (const auto& [key, cnts] : gone) {
        nbrs.insert(cnts.begin(), cnts.end());
        std::erase_if(posted_, [&](const TRowKey& row) { return row.first == key && cnts.contains(row.second); });
    }
    ReleaseUnneededClaims();
    RefreshIfBrowsing(module_.ResultsDetails());
    return RowsGoneMessage(nbrs);
}

void TNewHeatEntry::HeaderLeft() {
    GatherRows();
    ReleaseUnneededClaims();
}

std::optional<std::string> TNewHeatEntry::RowGridEntered() { return EntryRefusal(); }

std::optional<std::string> TNewHeatEntry::NumberEntered() {
    if (!headerChanged_) return std::nullopt;
    headerChanged_ = false;
    return EntryRefusal();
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
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    if (header && !claims_->Take(*header)) return std::string(kHeatInOtherCopyMessage);
    const auto rowsPosted = [this, &header]() -> std::optional<std::string> {
        GatherRows();
        if (std::optional<std::string> gone = ForgetRowsGone()) return gone;
        if (!header) return std::nullopt;
        if (const std::optional<bool> relayRows = RowsOfOtherKind(*header))
            return std::string(RowsOfOtherKindMessage(*relayRows));
        if (const std::optional<int32_t> cnt = RowKeptApart(*header)) return RowKeptApartMessage(*cnt);
        return std::nullopt;
    };
    if (std::optional<std::string> refusal = PostUnlessStored(module_, kHeatExistsMessage, rowsPosted)) return refusal;
    // Every row this window posted is the saved heat's (or was deleted); the
    // stored heat now keeps its key from other copies.
    posted_.clear();
    claims_->ReleaseAll();
    StartNextHeat(games, championship);
    return std::nullopt;
}

int32_t TNewHeatEntry::CancelResults() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPendingChange(module_.ResultsDetails());
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    // Under the header's key every row is the unsaved heat's, unless another
    // copy enters that heat (then this window posted none there).
    const bool headerRows = header && claims_->Take(*header);
    std::map<THeatKey, std::set<int32_t>> byHeat;
    for (const auto& [key, cnt] : posted_)
        if (key != header) byHeat[key].insert(cnt);
    int32_t deleted = 0;
    // A refusal rolls every deletion back, and the rows show again as they
    // are stored (own_table.h).
    InOneTransaction(module_, [&] {
        if (headerRows) deleted += DeleteHeatRows(module_, *header);
        for (const auto& [key, cnts] : byHeat) deleted += DeleteResultRows(module_, key, cnts);
    });
    posted_.clear();
    claims_->ReleaseAll();
    const Variant games = heats.FieldByName("Games").Value();
    const Variant championship = heats.FieldByName("Championship").Value();
    CancelPendingChange(heats);
    StartNextHeat(games, championship);
    return deleted;
}

std::optional<std::string> TNewHeatEntry::DeleteRow() {
    const std::optional<TRowKey> row = StoredRowToDelete(module_);
    if (!row) return std::nullopt;
    std::optional<std::string> refusal = DeleteResultRow(module_, *claims_, row->first, row->second);
    // A row another copy took away meanwhile is told of here, so Save
    // Results has no more to tell of it.
    if (refusal && *refusal != kRecordDeletedMessage) return refusal;
    std::erase(posted_, *row);
    ReleaseUnneededClaims();
    return refusal;
}

bool TNewHeatEntry::HasUnsavedRows() const {
    // A posted row no longer stored is still to be told of by Save Results.
    if (!posted_.empty()) return true;
    const std::optional<THeatKey> header = UnsavedHeaderKey();
    if (!header || claims_->HeldElsewhere(*header)) return false;
    TOwnTable rows("ResultsDetails", "key");
    rows->SetRange(header->Values(), header->Values());
    return !rows->IsEmpty();
}

void TNewHeatEntry::Closed() {
    CancelPendingChange(module_.ResultsDetails());
    CancelPendingChange(module_.ResultsMaster());
    ReleaseChampionships(module_);
    StopWatching();
    claims_->ReleaseAll();
}

std::vector<std::pair<THeatKey, int32_t>> TNewHeatEntry::PostedRows() const { return posted_; }

// ---------------------------------------------------------------- Results

TStoredHeatEdit::TStoredHeatEdit(TDataMDL& module) : module_(module) {}

TStoredHeatEdit::~TStoredHeatEdit() = default;

void TStoredHeatEdit::Opened() {
    Closed();
    rows_ = std::make_unique<TStoredHeatRows>(module_);
    newRows_ = std::make_unique<TNewRowsUnderStoredHeat>(module_, *rows_);
}

void TStoredHeatEdit::Closed() {
    newRows_.reset();
    rows_.reset();
}

bool TStoredHeatEdit::KeyChanged() const {
    const TQVXTable& heats = module_.ResultsMaster();
    if (heats.State() == dsInsert) return true;
    const std::optional<THeatKey>& stored = rows_ ? rows_->StoredKey() : std::nullopt;
    return stored && heats.State() == dsEdit && HeatKeyOf(heats) != *stored;
}

void TStoredHeatEdit::DeleteHeat() {
    TQVXTable& heats = module_.ResultsMaster();
    CancelPendingChange(module_.ResultsDetails());
    CancelPendingChange(heats);
    if (heats.IsEmpty()) return;
    const THeatKey key = HeatKeyOf(heats);
    // The rows go by the heat's key as the window shows it, which another
    // copy may have left since and now enter in Add New Results: such rows
    // are that copy's. The key's claim is held while the rows go, so that no
    // copy starts entering the heat meanwhile either.
    THeatClaims claims(module_.QVXDatabase1().DatabaseFileName());
    if (!claims.Take(key)) throw EDatabaseError(std::string(kHeatInOtherCopyMessage));
    try {
        InOneTransaction(module_, [&] {
            // A heat another session is changing refuses by its kind only
            // when an edit begins: its edit is begun, and dropped, before
            // the delete.
            heats.Edit();
            heats.Cancel();
            heats.Delete();
            DeleteHeatRows(module_, key);
        });
    } catch (...) {
        // Nothing was deleted. The heat's delete had moved the window on to
        // the next heat before a row refused: it goes back to the heat it
        // showed, still stored under its key (a heat another copy took away
        // meanwhile was read again by the refusal and is not found).
        try {
            if (heats.State() == dsBrowse) heats.FindKey(key.Values());
        } catch (...) {
            // The window shows where it stands; the refusal is what is told.
        }
        throw;
    }
    heats.First();
    if (heats.IsEmpty())
        heats.Insert();
    else
        heats.Edit();
}

void TStoredHeatEdit::GoOnWith(const THeatKey& key) {
    TQVXTable& heats = module_.ResultsMaster();
    if (!heats.FindKey(key.Values())) {
        RemoveHeatSelection(module_);
        heats.FindKey(key.Values());
    }
    heats.Edit();
}

std::optional<std::string> TStoredHeatEdit::PostNewHeat() {
    TQVXTable& heats = module_.ResultsMaster();
    if (AnotherHeatHoldsTheKey(module_)) return std::string(kHeatKeyTakenMessage);
    const THeatKey typed = HeatKeyOf(heats);
    // Held until the heat is stored: a heat another copy is entering in Add
    // New Results is that copy's, and no copy starts entering it meanwhile.
    // A key left incomplete is refused by the post itself.
    THeatClaims claims(module_.QVXDatabase1().DatabaseFileName());
    if (KeyComplete(heats)) {
        if (!claims.Take(typed)) return std::string(kHeatInOtherCopyMessage);
        if (HeatHasRows(typed)) return std::string(kRowsUnderNewHeatMessage);
    }
    try {
        heats.Post();
    } catch (const EDatabaseError&) {
        if (AnotherHeatHoldsTheKey(module_)) return std::string(kHeatKeyTakenMessage);
        throw;
    }
    // Posted outside Search Results' selection, the heat is not the current
    // one: it is found by the key typed.
    GoOnWith(typed);
    return std::nullopt;
}

std::optional<std::string> TStoredHeatEdit::PostHeat() {
    TQVXTable& heats = module_.ResultsMaster();
    if (heats.State() == dsInsert) return PostNewHeat();
    if (!KeyChanged()) {
        if (std::optional<std::string> refusal = PostUnlessStored(module_, kHeatKeyTakenMessage)) return refusal;
        heats.Edit();
        return std::nullopt;
    }
    if (AnotherHeatHoldsTheKey(module_)) return std::string(kHeatKeyTakenMessage);
    // A row being typed is the heat's: posted under the key it is stored
    // under, it follows the heat with the others.
    module_.ResultsDetails().CheckBrowseMode();
    const THeatKey from = *rows_->StoredKey();
    const THeatKey to = HeatKeyOf(heats);
    // A heat whose rows are relay teams keeps a relay event, one with
    // individual rows an individual event (a heat without rows changes
    // freely).
    std::optional<bool> relayRows;
    if (!RowsFitEvent(from.Event, to.Event)) relayRows = EventFlagsOf(from.Event).IsRelay;
    // A heat another copy is entering in Add New Results is that copy's,
    // even before its first row: its claim is held while the heat moves, so
    // that the other copy cannot start entering it meanwhile either.
    THeatClaims claims(module_.QVXDatabase1().DatabaseFileName());
    if (!claims.Take(to)) return std::string(kHeatInOtherCopyMessage);
    // A transaction starts only while this session holds no record lock: the
    // heat as typed is stored through a component of its own, and the
    // shared one lets go of its edit meanwhile (taken up again, as typed,
    // when the change is refused).
    const TFieldValues typed = DataFieldValues(heats);
    heats.Cancel();
    std::optional<std::string> refusal;
    try {
        InOneTransaction(module_, [&] {
            if (relayRows && HeatHasRows(from)) {
                refusal = std::string(RelayEventKeptMessage(*relayRows));
                return;
            }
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
        refusal = std::string(kHeatKeyTakenMessage);
    }
    if (refusal) {
        TakeUpTyping(heats, typed);
        return refusal;
    }
    // The heat may have left Search Results' selection with its old key.
    GoOnWith(to);
    return std::nullopt;
}

std::optional<std::string> TStoredHeatEdit::StoreChanges() {
    TQVXTable& rows = module_.ResultsDetails();
    if (TakePendingChange(rows)) rows.Post();
    // A new heat typed is stored as a changed one is; an untouched one is
    // dropped.
    if (!TakePendingChange(module_.ResultsMaster())) return std::nullopt;
    return PostHeat();
}

void TStoredHeatEdit::DropChanges() {
    CancelPendingChange(module_.ResultsDetails());
    CancelPendingChange(module_.ResultsMaster());
}

}  // namespace qvx::app
