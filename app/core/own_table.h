// A table component of a rule's own on a table of the results database: the
// guards, the heat deletion and the duplicate-heat check read and delete
// through one, so that every stored row is seen whatever index, range,
// filter or position a window left on the data module's shared component,
// and the shared component is left as it was found.
//
// What a rule's own component writes reaches the windows: once it has posted
// or deleted a row, letting go of it (the end of a TOwnTable, or of the
// owner of an OpenOwnTable component) tells the data module
// (TDataMDL::TableWrittenAside), which reads the shared component of that
// table again as soon as no transaction is open; InOneTransaction has it do
// so when its transaction ends.
#pragma once

#include <memory>
#include <string>

namespace qvx {
class TComponent;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

class TOwnTable {
  public:
    // Opens tableName of the results database (the data module's, which must
    // be connected) on indexName.
    TOwnTable(const std::string& tableName, const std::string& indexName);
    ~TOwnTable();
    TOwnTable(const TOwnTable&) = delete;
    TOwnTable& operator=(const TOwnTable&) = delete;

    TQVXTable& operator*() const { return *table_; }
    TQVXTable* operator->() const { return table_.get(); }

  private:
    std::unique_ptr<TQVXTable> table_;
};

// The same as a component owned by owner (the import's and the export's
// tables live as long as their run's owner), opened on the index (by name).
TQVXTable& OpenOwnTable(TComponent& owner, const char* tableName, const char* indexName);

// Runs work inside a transaction of the module's database, unless one is
// already open (then inside that one): committed when work returns, rolled
// back when it raises, so a change of several rows is stored whole or not at
// all. When its transaction has ended the shared components of the tables
// written aside meanwhile are read again.
template <typename Work>
void InOneTransaction(TDataMDL& module, Work&& work);

// Re-reads a shared component that is open and browsing, so that it shows
// what another component changed; a component being edited is left alone.
void RefreshIfBrowsing(TQVXTable& table);

}  // namespace qvx::app

#include "app/core/own_table_transaction.h"
