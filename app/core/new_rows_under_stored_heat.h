// A result row added in the Results window is stored only under a stored
// heat: never under a key where no heat stands, which another copy of the
// program may have left by deleting the heat or correcting its key since the
// window showed it (and where it may then be entering a heat of that key in
// Add New Results).
//
// While a TNewRowsUnderStoredHeat lives, every post of a row that the shared
// ResultsDetails inserts (Tab into its comments, the grid's change of row,
// the navigator, the heat's Post, closing the window) is checked first: a
// heat must be stored under the row's key. The check and the insert are one
// step for every other session:
//   - While this copy edits the heat (ResultsMaster in edit mode: its record
//     lock is held, taken as the edit began and the record was read), no
//     other session deletes the heat nor changes its key (both need that
//     lock): a row under the key the heat was read with stands under the
//     heat until the edit ends.
//   - Otherwise the check and the insert run in one transaction of the
//     engine. A transaction holds the table locks of every table its session
//     has open from its start to its end ("IRW"), so no other session writes
//     ResultsMaster or ResultsDetails between the check and the insert: a
//     deletion or key correction of the heat in another copy either was
//     committed before (the check sees it), or waits for this transaction
//     and then deletes or moves the new row with the heat's other rows (they
//     go by the heat's key, in one transaction).
//   - A row posted inside a transaction this copy holds open already is
//     checked in it.
// A refused row is dropped (nothing typed in it is stored anywhere), the
// heat is read again where nothing typed in it would be lost, so that the
// window shows what is stored, and the post raises kRowHeatGoneMessage.
// Add New Results stores rows before their heat by design, under the claim
// of a heat it enters (heat_claims.h): it sets up no such check.
#pragma once

#include <string_view>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace qvx::app {

class TDataMDL;
class TStoredHeatRows;

inline constexpr std::string_view kRowHeatGoneMessage =
    "This heat is no longer stored: another copy of the program has deleted it or changed its key.\r\n"
    "The result typed was not stored; the window now shows what is stored.";

class TNewRowsUnderStoredHeat : private TDataLink {
  public:
    // rows: the Results window's rows, which know the key the heat's edit
    // began with. REQUIRES: rows outlives this.
    TNewRowsUnderStoredHeat(TDataMDL& module, const TStoredHeatRows& rows);
    // Gives the rows' events back; a transaction of a post still open is
    // rolled back.
    ~TNewRowsUnderStoredHeat() override;
    TNewRowsUnderStoredHeat(const TNewRowsUnderStoredHeat&) = delete;
    TNewRowsUnderStoredHeat& operator=(const TNewRowsUnderStoredHeat&) = delete;

  private:
    // A row inserted is about to be posted.
    void Check(TDataSet& row);
    // The row left insert state: posted (the transaction is committed) or
    // dropped.
    void EditingChanged() override;
    // Ends the transaction this guard started, if any: a refused commit is
    // rolled back and raised; a rollback is quiet (the transaction is over
    // once it ran).
    void EndTransaction(bool commit);

    TDataMDL& module_;
    const TStoredHeatRows& rows_;
    TDataSetNotifyEvent savedBeforePost_;
    TDataSetErrorEvent savedOnPostError_;
    // A transaction started for the post under way.
    bool inTransaction_ = false;
};

}  // namespace qvx::app
