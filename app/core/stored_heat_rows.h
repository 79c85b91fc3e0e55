// The rows the Results window shows while it edits a stored heat: the rows
// of the heat as it is stored, never those of whatever heat a key typed in
// the header names.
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
// A row added takes the stored key through the link, as it would take the
// heat's. The link to ResultsMaster is given back when it goes.
#pragma once

#include <memory>
#include <optional>

#include "app/core/heat_key.h"
#include "platform/data/data_source.h"

namespace qvx::app {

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
    const std::optional<THeatKey>& StoredKey() const { return shown_; }

  private:
    void ActiveChanged() override { Follow(true); }
    void EditingChanged() override { Follow(true); }
    void RecordChanged(TField* field) override;
    // Stands the rows' master on the stored key of ResultsMaster's heat;
    // stateChanged tells that ResultsMaster's state just changed (an edit
    // beginning: its record was just read).
    void Follow(bool stateChanged);
    void Show(const std::optional<THeatKey>& key);

    TDataMDL& module_;
    // The rows' master: ResultsMaster's heat as stored.
    std::unique_ptr<TOwnTable> heat_;
    std::unique_ptr<TDataSource> source_;
    // ResultsDetails' master before, given back.
    TDataSource* given_ = nullptr;
    std::optional<THeatKey> shown_;
    bool standing_ = false;
};

}  // namespace qvx::app
