// The rows the Results window shows while it edits a stored heat: the rows
// of the heat as it is stored, never those of whatever heat a key typed in
// the header names, and never rows under a key where no heat is stored (the
// rows another copy of the program is typing for a heat it has not saved,
// or rows a stopped copy left).
//
// ResultsDetails follows the shared ResultsMaster through the master-detail
// link, so typing a key field in the header would move the rows' range to
// the typed key: to another stored heat, or to the rows another copy of the
// program is typing for a heat it has not saved. While a TStoredHeatRows
// lives, ResultsDetails (and RelayDetails through it) follows a table
// component of its own on ResultsMaster instead, which stands on the heat's
// stored key:
//   - while ResultsMaster browses, the key of its current heat;
//   - while it edits, the key read as the edit began (the record is read from
//     the file then), until the edit ends: a key change shows its rows only
//     once it is posted and the heat edited again;
//   - while it inserts a new heat, or holds none, no heat: no row is shown,
//     and a row cannot be added before the heat is stored.
// The rows move only while they browse: a row being typed stays under the
// key it was begun under until it is posted or dropped, and the rows follow
// the heat then (a read again never stores a row, and a row's post is never
// made by a move: new_rows_under_stored_heat.h decides it).
// Whenever ResultsDetails reads its rows (also when it reads them again), a
// row is shown only while a heat is stored under its key: the heat a row was
// shown under may be deleted or given another key by another copy, and
// another copy may then be entering a heat of that key in Add New Results.
// A row added takes the rows' key through the link, as it would take the
// heat's. The link to ResultsMaster, and the rows' filter, are given back
// when it goes.
#pragma once

#include <memory>
#include <optional>

#include "app/core/heat_key.h"
#include "platform/data/data_source.h"

namespace qvx::app {

class TAddedFilter;
class TDataMDL;
class TOwnTable;

class TStoredHeatRows : private TDataLink {
  public:
    // REQUIRES: the data module's tables are open.
    explicit TStoredHeatRows(TDataMDL& module);
    ~TStoredHeatRows() override;
    TStoredHeatRows(const TStoredHeatRows&) = delete;
    TStoredHeatRows& operator=(const TStoredHeatRows&) = delete;

    // The key the heat ResultsMaster browses or edits is stored under (as
    // read when its edit began); nullopt while a new heat is inserted or
    // there is none.
    const std::optional<THeatKey>& StoredKey() const { return stored_; }
    // Whether a heat is stored under key now (read from the table).
    bool HeatStored(const THeatKey& key) const;

  private:
    // Tells when ResultsDetails stops typing a row: a move waiting for it
    // is made then.
    class TRowsLink : public TDataLink {
      public:
        explicit TRowsLink(TStoredHeatRows& owner) : owner_(owner) {}

      private:
        void EditingChanged() override { owner_.Stand(); }
        TStoredHeatRows& owner_;
    };

    void ActiveChanged() override { Follow(true); }
    void EditingChanged() override { Follow(true); }
    void RecordChanged(TField* field) override;
    // Takes the stored key of ResultsMaster's heat; stateChanged tells that
    // ResultsMaster's state just changed (an edit beginning: its record was
    // just read).
    void Follow(bool stateChanged);
    // Stands the rows' master on the stored key, unless a row is being
    // typed (then once it is posted or dropped).
    void Stand();
    // The rows' filter: a row is shown while a heat is stored under its key.
    void ShowRowsOfStoredHeats();

    TDataMDL& module_;
    // The rows' master: ResultsMaster's heat as stored.
    std::unique_ptr<TOwnTable> heat_;
    std::unique_ptr<TDataSource> source_;
    // ResultsDetails' master before, given back.
    TDataSource* given_ = nullptr;
    std::optional<THeatKey> stored_;
    // The key the rows' master stands on; it lags stored_ while a row is
    // being typed.
    std::optional<THeatKey> shown_;
    bool standing_ = false;
    TRowsLink rowsLink_{*this};
    // The stored heats, read by the rows' filter and by HeatStored.
    std::unique_ptr<TOwnTable> heats_;
    std::unique_ptr<TAddedFilter> filter_;
};

}  // namespace qvx::app
