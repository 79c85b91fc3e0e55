// TDataMDL: the data module, the one set of data components every window,
// report, the import and the export share: the database component
// QVXDatabase1 for the results file, the thirteen table components QVX<table>
// with their data sources DS<table>, and the in-memory athletes mirror
// MySQLMemTable ("AthletesSorted" in the database "MEMORY") with
// DSMySQLMemTable. A window that needs another index, range or position on a
// shared table sets it on the shared component, so every such change is seen
// by all windows until it is undone.
//
// Made from the schema (results_schema.h): each table component stores its
// field and index definitions, opens on the table's initial index,
// ResultsDetails follows ResultsMaster and RelayDetails follows
// ResultsDetails (master-detail), and Events, Countries, ResultsMaster,
// ResultsDetails and RelayDetails have persistent fields named
// QVX<table><field> with their lookup fields. A new relay row starts with
// No = 1 (the only relay row of its result row), so it can be posted.
// Every date field shows and takes text in the module's date format
// (set again after each open, since most tables make their fields anew).
//
// The module owns the handlers AfterOpen, OnEditError and OnDeleteError of
// every table (an edit or delete of a record another copy of the program
// deleted is told in words and the table read again: deleted_elsewhere.h)
// and OnNewRecord of RelayDetails; windows leave them alone.
//
// Rows that a rule writes through table components of its own (own_table.h:
// the import, heat moves and deletions, the name lists) reach the shared
// components through TableWrittenAside: each window then shows what is
// stored, also where the shared component showed an empty table before.
//
// StartEngine must have run before a data module is made; the database name
// "QuorvexDB_1468365552-1808" is unique in the session, so only one data
// module may exist at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/core/app_date_format.h"
#include "app/core/results_schema.h"
#include "platform/data/component.h"
#include "platform/os/secret.h"

namespace qvx {
class TDataSource;
class TQVXDatabase;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

inline constexpr std::string_view kResultsDatabaseName = "QuorvexDB_1468365552-1808";

// How long an action waits for a lock another instance of the program holds
// on the same file: the engine tries again every kLockDelayMs for at most
// kLockRetryCount x kLockDelayMs = 4 s, then refuses with its lock message.
// Locks between two instances are held for milliseconds, except a table one
// of them keeps open that the other wants for itself (emptying the athlete
// report's scratch table): that wait would otherwise freeze the window for
// minutes.
inline constexpr int32_t kLockDelayMs = 16;
inline constexpr int32_t kLockRetryCount = 250;

class TDataMDL : public TComponent {
  public:
    // Makes every component; connects nothing.
    explicit TDataMDL(TComponent* owner = nullptr);
    // Closes the tables, drops the in-memory mirror and disconnects; never throws.
    ~TDataMDL() override;

    std::string ClassName() const override { return "TDataMDL"; }

    // ---- Components ----
    TQVXDatabase& QVXDatabase1() const { return *database_; }
    // One of the thirteen tables by table name (case ignored); std::out_of_range
    // for any other name.
    TQVXTable& Table(std::string_view tableName) const;
    TDataSource& Source(std::string_view tableName) const;
    TQVXTable& Games() const { return Table("Games"); }
    TQVXTable& Championship() const { return Table("Championship"); }
    TQVXTable& Events() const { return Table("Events"); }
    TQVXTable& Categories() const { return Table("Categories"); }
    TQVXTable& Rounds() const { return Table("Rounds"); }
    TQVXTable& FirstNamesHlp() const { return Table("FirstNamesHlp"); }
    TQVXTable& LastNamesHlp() const { return Table("LastNamesHlp"); }
    TQVXTable& Countries() const { return Table("Countries"); }
    TQVXTable& Athletes() const { return Table("Athletes"); }
    TQVXTable& ResultsMaster() const { return Table("ResultsMaster"); }
    TQVXTable& ResultsDetails() const { return Table("ResultsDetails"); }
    TQVXTable& AthletesRel() const { return Table("AthletesRel"); }
    TQVXTable& RelayDetails() const { return Table("RelayDetails"); }
    // The athletes mirror (AthletesSorted) and its data source.
    TQVXTable& MySQLMemTable() const { return *athletesSorted_; }
    TDataSource& DSMySQLMemTable() const { return *athletesSortedSource_; }

    // The application's one date format.
    const TAppDateFormat& DateFormat() const { return dateFormat_; }

    // ---- The database file ----

    // Points the database component at the file and connects it with the
    // password, which the component holds only for the connect: its copy is
    // wiped right after, whether the connect succeeded or not. The engine's
    // error passes on when the file cannot be opened (a wrong password among
    // other causes).
    void Connect(const std::string& fileName, const SecretBuffer& password);
    // Closes every table and disconnects.
    void Disconnect();

    // A new database file with the module's settings, the thirteen tables,
    // the scratch table AthletesResultsTemp and the starting rows; left
    // disconnected. Raises the engine's error, with the file half made, when
    // a step fails: the caller makes it under a temporary name
    // (startup.h). The file must not exist.
    void CreateDatabaseFile(const std::string& fileName, const SecretBuffer& password);

    // Opens the thirteen tables in the main window's order.
    void OpenTables();
    // Defines, creates and opens the in-memory mirror (any mirror left by an
    // earlier module of this process is dropped first).
    void DefineAthletesSorted();
    // One mirror row for every athlete of the Athletes table; the shared
    // Athletes component is left on its last row.
    void FillAthletesSorted();

    // ---- Rows written aside ----

    // A table component other than the shared one wrote rows of the table
    // (by name, case ignored; other names are ignored): its shared component
    // is read again once no transaction of the database is open, at once
    // when none is (ShowTablesWrittenAside).
    void TableWrittenAside(std::string_view tableName);
    // Reads again the shared components of the tables written aside since,
    // unless a transaction is open (then they wait for the next call, which
    // the end of the transaction makes). A read again keeps the current row
    // where it is still stored and never stores or drops a change: a
    // component being edited or inserted, or one whose detail tables are, is
    // left as it is. An error of a read again leaves the component showing
    // what it showed; never throws.
    void ShowTablesWrittenAside() noexcept;

  private:
    // Runs step with the password in the database component; the component's
    // copy is wiped when step ends, however it ends.
    void RunWithPassword(const SecretBuffer& password, const std::function<void()>& step);
    void MakeTable(const TSchemaTable& schema);
    void MakePersistentFields(TQVXTable& table, const TSchemaTable& schema);
    void MakeLookupFields();
    void MakeMasterDetailLinks();
    void DropAthletesSorted() noexcept;

    TAppDateFormat dateFormat_;
    TQVXDatabase* database_ = nullptr;
    // Keyed by the table name in lower case.
    std::map<std::string, TQVXTable*> tables_;
    std::map<std::string, TDataSource*> sources_;
    // Tables written aside whose shared components were not read again yet,
    // keyed as tables_.
    std::set<std::string> writtenAside_;
    TQVXTable* athletesSorted_ = nullptr;
    TDataSource* athletesSortedSource_ = nullptr;
};

}  // namespace qvx::app
