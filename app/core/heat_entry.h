// The results windows' rules on the shared ResultsMaster (the heat) and
// ResultsDetails (its rows, which follow the heat's key):
//
// TNewHeatEntry, "Add New Results": a new heat in insert state on every
// opening; rows posted one by one (Tab into a row's comments posts an
// inserted row; a relay event then opens the relay window); "Save Results"
// posts the heat and starts the next with the same games and championship;
// "Cancel Results" deletes the unsaved heat's rows (with their relay teams)
// and starts the next heat the same way. A heat is never left half-stored:
// closing the window while the unsaved heat has rows asks whether to save
// it, drop its rows or go back to it.
//
// The unsaved heat's rows are the rows this window posted for it (the entry
// watches every post of ResultsDetails: Tab, the grid's change of row, the
// navigator, and follows a later change of such a row's key) and the rows
// standing under the header's key without a stored heat (left by an earlier
// version or a program that was stopped or killed): those are shown as the
// heat's rows, saved with it and dropped with it. When the user changes the
// header's key after typing rows, the rows follow it to the new key (a row
// being typed then is posted under the old key by the change, and follows);
// a row whose Nbr is taken there stays under the old key, and Save Results
// is refused until it is renumbered or dropped. The rows of a relay event
// are relay teams, those of another event athletes' rows: rows never follow
// the header into an event of the other kind, and Save Results is refused
// while they stand apart, until the event is changed back or the rows are
// dropped (Cancel Results).
//
// Another copy of the program may enter heats on the same data folder. The
// window claims each unsaved heat it enters (heat_claims.h): the header's
// heat when the rows are entered, and every heat it posted rows under, for
// as long as those rows are its own. A heat another running copy has
// claimed is that copy's: its rows are not shown, saved, moved or deleted
// here, and entering its rows or saving it gives kHeatInOtherCopyMessage
// (typing the header is not blocked). The claims end with the copy, so rows
// a stopped or killed copy left are the next claimant's to save or drop.
//
// The rows' navigator deletes a row with its relay team (DeleteRow). A row
// this window posted that another program deletes meanwhile is not lost
// without a word: Save Results says so once, naming it, and stores nothing.
//
// A stored heat is not changed from here: while the header names one, its
// rows are not shown (nothing to change or delete in the grid), and Save
// Results is refused with the duplicate-heat message.
//
// TStoredHeatEdit, "Results": a stored heat edited in place; Delete removes
// the heat with its rows and their relay teams in one transaction; Post keeps
// the heat open for the next change. A corrected key (games, championship,
// event, category, round, heat number) takes the heat's rows and relay teams
// with it, in the transaction of the heat's post: whole or not at all. Until
// then the window shows the heat's rows as stored, never those of the heat
// the typed key names (stored_heat_rows.h). A heat whose rows are relay
// teams keeps a relay event, one with individual rows an individual event.
// When the last heat of Search Results' selection is deleted, a new heat is
// offered: stored by Post, on entering its rows or on closing, with the
// refusals of a corrected key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/heat_claims.h"
#include "app/core/heat_key.h"
#include "app/core/stored_heat_rows.h"
#include "platform/data/dataset.h"

namespace qvx::app {

class TAddedFilter;
class TDataMDL;
class TLiveSettings;
class TNewRowsUnderStoredHeat;
class TOwnTable;

inline constexpr std::string_view kHeatExistsMessage =
    "CAN'T PROCEED!!! Record already exists\r\nTo make changes use the Edit/Search Results menu";
// Entering the rows of a heat, or saving it, while another running copy of
// the program enters that heat.
inline constexpr std::string_view kHeatInOtherCopyMessage =
    "CAN'T PROCEED!!! Heat is being entered in another copy of the program\r\n"
    "Save or cancel it there, or enter another heat";
// Save Results while a row typed for the heat stayed under its earlier header
// because the heat has a row with that Nbr.
std::string RowKeptApartMessage(int32_t cnt);
// Save Results while rows typed for the heat stayed under its earlier header
// because the event was changed to one of the other kind (relayRows: they
// are relay teams and the event is no longer a relay event; else the
// reverse).
std::string_view RowsOfOtherKindMessage(bool relayRows);
// Save Results when rows this window posted for the heat are no longer
// stored: another program deleted them (cnts their Nbrs, at least one).
std::string RowsGoneMessage(const std::set<int32_t>& cnts);
// Asked (Yes, No, Cancel) when Add New Results closes while the unsaved heat
// has rows: Yes saves the heat, No deletes its rows, Cancel goes back to it.
inline constexpr std::string_view kUnsavedHeatQuestion =
    "The results of this heat are not saved.\r\nSave the heat with its results?\r\n"
    "Yes saves it, No deletes its results, Cancel goes back to it.";

// The refusals of a stored heat's corrected key when its rows cannot follow
// it: rows stand under the new key without their heat (a heat being entered
// in Add New Results, here or in another copy, or left unsaved), or a row of
// the heat is being changed in another copy (its record lock); or another
// copy deleted the heat meanwhile.
inline constexpr std::string_view kRowsUnderNewKeyMessage =
    "Results of a heat that is not saved stand under this key.\r\n"
    "Save or cancel them in Add New Results first; the heat's key was not changed.";
inline constexpr std::string_view kHeatGoneMessage =
    "This heat is no longer stored: another user has deleted it or changed its key.";
// A new heat of the Results window (its last heat deleted) under whose key
// rows stand without their heat.
inline constexpr std::string_view kRowsUnderNewHeatMessage =
    "Results of a heat that is not saved stand under this key.\r\n"
    "Save or cancel them in Add New Results first; the heat was not stored.";
// The Results window: the key typed is another stored heat's.
inline constexpr std::string_view kHeatKeyTakenMessage =
    "CAN'T PROCEED!!! Record already exists\r\nAnother heat is stored under this key\r\n"
    "Type another key, or undo the change with the heat's \"Cancel edit\" button";
// A stored heat's event corrected between a relay and an individual event
// while the heat has rows (relayRows: its rows are relay teams).
std::string_view RelayEventKeptMessage(bool relayRows);
inline constexpr std::string_view kHeatRowsBusyMessage =
    "A result of this heat is being changed by another user.\r\n"
    "The heat's key was not changed; try again later.";

// Whether a stored heat other than the one being inserted or edited in the
// shared ResultsMaster has its key (read through a component of its own);
// false while a key field is empty.
bool AnotherHeatHoldsTheKey(TDataMDL& module);

// The caption of the heat number's edit.
inline constexpr std::string_view kNewHeatNumberLabel = "      No";
inline constexpr std::string_view kHeatNumberLabel = " Heat No";
inline constexpr std::string_view kGroupNumberLabel = "Group No";

// An event's two flags; both false for a code that is not stored.
struct TEventFlags {
    bool IsRace = false;
    bool IsRelay = false;
};
TEventFlags EventFlagsOf(std::string_view eventCode);

// " Heat No" for a race, otherwise "Group No".
std::string_view HeatNumberLabel(const TEventFlags& flags);
// The caption of the heat number's edit for the heat's event (its code,
// empty while none is chosen): HeatNumberLabel of the event's flags, except
// that Add New Results (enteringNewHeats) shows kNewHeatNumberLabel until
// the event is chosen. The one rule of every results window's caption,
// whichever way the event came.
std::string_view HeatNumberCaption(std::string_view eventCode, bool enteringNewHeats);

// Leaving a row's athlete combo while the row shows no country: the country
// of the athlete chosen (the combo's value, a code as text); nullopt when no
// athlete is chosen or the athlete has none, and the row then takes the
// current country (that of the row before).
std::optional<int32_t> ChosenAthletesCountry(std::string_view athleteValue);

// Leaving the category combo: its value becomes the current category.
void CategoryChosen(TLiveSettings& settings, std::string_view categoryValue);

class TNewHeatEntry {
  public:
    TNewHeatEntry(TDataMDL& module, TLiveSettings& settings);
    // Stops watching if the window was left open.
    ~TNewHeatEntry();
    TNewHeatEntry(const TNewHeatEntry&) = delete;
    TNewHeatEntry& operator=(const TNewHeatEntry&) = delete;

    // The window opens: a new heat in insert state, the header-changed flag
    // set, the posted rows forgotten; posts of ResultsDetails are watched.
    void Opened();
    // The category or round combo was left.
    void HeaderChanged() { headerChanged_ = true; }

    // A control of the header's key was left: the rows of the unsaved heat
    // that stand under an earlier key of the header follow it to its key,
    // when a complete key that names no stored heat and that no other copy
    // enters (a row whose Nbr is taken there stays where it is, and is still
    // the heat's to save or drop; so do rows of an event of the other kind,
    // relay teams when the header's event is not a relay event, or the
    // reverse). Claims no longer needed are released.
    void HeaderLeft();

    // The warning when the row grid gets the focus: the duplicate-heat
    // message when the header names a heat that is stored (rows standing
    // without a stored heat are the new heat's own); kHeatInOtherCopyMessage
    // when another copy enters that heat; otherwise the heat is claimed for
    // this window. The window shows the message and moves the focus to the
    // games combo; typing is not blocked.
    std::optional<std::string> RowGridEntered();
    // The same when a row's Nbr gets the focus, only while the
    // header-changed flag is set (the flag is cleared).
    std::optional<std::string> NumberEntered();

    // Tab into a row's comments: an inserted row is posted (a row being
    // edited is not); true when the heat's event is a relay event and the
    // relay window is to be shown for this row.
    bool CommentsTabbed();

    // "Save Results": posts the heat with its rows (a row being typed is
    // posted first, rows under an earlier key of the header follow it as on
    // HeaderLeft) and starts the next one with the same games and
    // championship. Nothing is posted (not even a row being typed) and a
    // message is returned, the heat staying on screen, unposted, when the
    // header names a heat that is stored (the duplicate-heat message), or
    // one that another copy enters (kHeatInOtherCopyMessage); the window
    // shows it. RowsOfOtherKindMessage answers, with nothing stored but the
    // rows posted, when rows typed for the heat stand under an event of the
    // other kind; RowKeptApartMessage when a row typed for the heat could not
    // follow it.
    // RowsGoneMessage answers, with nothing stored, when rows this window
    // posted were deleted since by another program (not by DeleteRow nor
    // Cancel Results): it is given once, and the window then forgets those
    // rows and drops the relay teams they left, so that the next Save
    // Results stores the heat with the rows that stand. The
    // duplicate-heat message also answers a post the engine refused because
    // another instance stored that heat meanwhile. Any other refusal of the
    // post passes the engine's error on and leaves the heat as it was.
    std::optional<std::string> SaveResults();
    // "Cancel Results": cancels a row being typed, deletes the unsaved
    // heat's rows with their relay teams (all in one transaction: when a
    // deletion is refused nothing is deleted and the refusal passes on),
    // cancels the heat and starts the next one with the same games and
    // championship. The rows under the header's key are deleted only when
    // no other copy enters that heat. Returns the number of rows deleted.
    int32_t CancelResults();
    // The rows' navigator's Delete, after "Delete record?": a row being
    // inserted is only dropped; a stored row is deleted with its relay team
    // (DeleteResultRow: kRowInOtherCopyMessage returned, or ERecordBusyError
    // raised, with nothing deleted) and is no longer the heat's to save; so
    // is a row another copy took away meanwhile (kRecordDeletedMessage
    // returned, the rows read again).
    std::optional<std::string> DeleteRow();

    // Whether the unsaved heat has rows: rows this window posted for it
    // (also those another program deleted since, which Save Results has
    // yet to tell of), and rows stored under the header's key (unless
    // another copy enters that heat): closing the window then
    // asks kUnsavedHeatQuestion, and answers it with SaveResults (a refusal
    // keeps the window open), CancelResults or by staying open.
    bool HasUnsavedRows() const;
    // The window closes: pending changes of the rows and the heat are
    // cancelled, the championship list is released, ResultsDetails shows
    // every row of a heat again and the window's claims end.
    void Closed();

    // The keys (heat, Cnt) of the rows this window posted for the unsaved heat.
    std::vector<std::pair<THeatKey, int32_t>> PostedRows() const;

  private:
    void Watch();
    void StopWatching() noexcept;
    // While the window is open ResultsDetails shows no row of a stored heat,
    // nor of a heat another copy enters.
    void HideStoredHeatsRows();
    // Refuses (the dataset error with kHeatInOtherCopyMessage) the post of a
    // row under a heat another copy enters; claims the heat otherwise.
    void ClaimHeatOfRow(const TDataSet& row);
    void StartNextHeat(const Variant& games, const Variant& championship);
    // The heat key of the header, nullopt while a key field is empty.
    std::optional<THeatKey> HeaderKey() const;
    // The header's key when complete and no stored heat holds it.
    std::optional<THeatKey> UnsavedHeaderKey() const;
    std::optional<std::string> EntryRefusal();
    // The posted rows under keys other than the header's follow it.
    void GatherRows();
    // The Nbr of a posted row that is still stored under a key other than
    // heat, if any.
    std::optional<int32_t> RowKeptApart(const THeatKey& heat) const;
    // Whether posted rows stand under an event of the other kind than heat's
    // (they stay there, GatherRows moves none): true when they are relay
    // teams, false when heat's event is the relay event; nullopt when none.
    std::optional<bool> RowsOfOtherKind(const THeatKey& heat) const;
    // The posted rows no longer stored are forgotten, with the relay teams
    // they left where this window holds the heat; RowsGoneMessage when
    // there were any.
    std::optional<std::string> ForgetRowsGone();
    // Releases the claims of heats that are neither the header's nor hold a
    // row this window posted.
    void ReleaseUnneededClaims();

    TDataMDL& module_;
    TLiveSettings& settings_;
    bool headerChanged_ = false;
    bool watching_ = false;
    // The rows posted for the unsaved heat: Cnt values by heat key (the key
    // as a row shows it, so rows posted before a change of the header are
    // kept apart). The window holds the claim of every key among them. A
    // row leaves it only by this window's own doing (DeleteRow, Save or
    // Cancel Results, ForgetRowsGone): a row still listed but no longer
    // stored was deleted by another program.
    std::vector<std::pair<THeatKey, int32_t>> posted_;
    // Watch state between BeforeEdit/BeforePost and AfterPost.
    std::optional<std::pair<THeatKey, int32_t>> editedRow_;
    bool inserting_ = false;
    TDataSetNotifyEvent savedBeforeEdit_, savedBeforePost_, savedAfterPost_;
    // The stored heats, read by the rows' filter while the window is open.
    std::unique_ptr<TOwnTable> storedHeats_;
    std::unique_ptr<TAddedFilter> rowsFilter_;
    // The heats this window enters (made anew when it opens, on the
    // database file then connected).
    std::unique_ptr<THeatClaims> claims_;
    // The rows' filter hid a row because another copy held its heat.
    bool hidClaimedRows_ = false;
    // Events read while the window is open (no other window can change them
    // meanwhile: the windows are modal); forgotten when it opens again.
    std::map<std::string, TEventFlags> eventFlags_;
};

class TStoredHeatEdit {
  public:
    explicit TStoredHeatEdit(TDataMDL& module);
    // Gives the rows back to the heat if the window was left open.
    ~TStoredHeatEdit();
    TStoredHeatEdit(const TStoredHeatEdit&) = delete;
    TStoredHeatEdit& operator=(const TStoredHeatEdit&) = delete;

    // The window opens on the heat ResultsMaster stands on. Until Closed,
    // ResultsDetails shows the rows of the heat as it is stored
    // (stored_heat_rows.h): each start of an edit of ResultsMaster reads the
    // heat's key as stored (an edit of a heat another copy changed since the
    // window read it is refused), and a key typed is not followed until it
    // is posted; a row added is stored only under a stored heat
    // (new_rows_under_stored_heat.h).
    void Opened();
    void Closed();
    // Whether the heat's key as it stands in the header is not the key it is
    // stored under: a key field changed and not yet posted, or a new heat
    // (the last one deleted) not yet posted.
    bool KeyChanged() const;

    // The navigator's Delete, after the user agreed to "Delete record?": the
    // current heat, its rows and their relay teams are deleted in one
    // transaction; then ResultsMaster stands on its first heat in edit mode,
    // or starts a new heat when none is left. A heat (or a row, or a relay
    // team) another session is changing refuses with ERecordBusyError, and
    // one whose key another copy is entering in Add New Results (the heat
    // shown may have left that key meanwhile) with the dataset error in
    // kHeatInOtherCopyMessage's words; nothing is deleted then.
    void DeleteHeat();
    // The navigator's Post: a row being typed is posted first; the heat is
    // posted and put back in edit mode with the same games and championship.
    // When its key was changed, its rows and relay teams follow it to the new
    // key in the transaction of the post, and ResultsMaster goes on with the
    // heat even when it no longer matches Search Results' selection (the
    // selection is then removed); so does a new heat. Refused with nothing
    // changed, and a message returned: kHeatKeyTakenMessage when another
    // stored heat holds the key (checked before the post and again when the
    // engine refuses it), kHeatInOtherCopyMessage when another copy is
    // entering a heat of the new key in Add New Results,
    // kRowsUnderNewKeyMessage (kRowsUnderNewHeatMessage for a new heat) when
    // rows stand under the new key, RelayEventKeptMessage when the event
    // would change between a relay and an individual event while the heat
    // has rows, kHeatRowsBusyMessage when another user is changing a row of
    // the heat, kHeatGoneMessage when another user deleted the heat
    // meanwhile.
    // Any other refusal passes the error on; the heat then stays as typed.
    std::optional<std::string> PostHeat();
    // Closing the window: a changed row is posted (an untouched one
    // cancelled), then a changed or new heat as PostHeat does (an untouched
    // one cancelled). The first refusal is returned or raised; what was not
    // stored stays pending for the caller to drop (DropChanges) or keep.
    std::optional<std::string> StoreChanges();
    // Closing the window without storing: the pending row and heat changes
    // are cancelled.
    void DropChanges();

  private:
    std::optional<std::string> PostNewHeat();
    // ResultsMaster on the heat stored under key, in edit mode; Search
    // Results' selection is removed when the heat is not in it.
    void GoOnWith(const THeatKey& key);

    TDataMDL& module_;
    // While the window is open: the rows shown, and the check of every row
    // added (new_rows_under_stored_heat.h).
    std::unique_ptr<TStoredHeatRows> rows_;
    std::unique_ptr<TNewRowsUnderStoredHeat> newRows_;
};

}  // namespace qvx::app
