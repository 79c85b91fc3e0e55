// Second process of the component tests: the program a user runs, made of
// the product's own classes (the started engine, a database component with
// its local session, table components), on a shared database file.
//   component_helper <database> <lock retry count> <lock delay ms> [<password>]
// Prints "R" once connected, then answers each command line with one line:
//   open <table>                  -> 1 (a table component, kept open)
//   insert <table> <id> <n>       -> 1 (NAME "p<id>")
//   set <table> <id> <n>          -> 1 (Locate, Edit, N := n, Post)
//   delete <table> <id>           -> 1
//   get <table> <id>              -> "<n>", or N when there is no such row
//   count <table>                 -> the table's record count
//   inc <table> <id> <times>      -> "D <refusals>": Locate, Edit, N := N + 1,
//                                    Post, until <times> posts went through; a
//                                    refused edit or post is undone and tried again
//   start | commit | rollback     -> 1 (the database component's transaction)
//   addcolumn <table> <name>      -> 1 (restructured with an integer column more)
//   addindex <table> <name> <field>  -> 1 (a unique index)
//   dropindex <table> <name>      -> 1
//   (the three through a table component of their own; the table is not to be
//   kept open here by "open")
//   leave <how> <stderr file>     -> 1, then the process ends with status 0
//                                    without StopEngine, standard error going
//                                    to the file from then on (the address
//                                    checker's report at exit): how = free: the
//                                    components are freed first; how = keep:
//                                    they stay as they are (open, in a
//                                    transaction or an edit), as a program's
//                                    globals would keep them
//   tableop <table> <how> [<kill at nth file write, truncation or flush, 0 never>]
//                                 -> "D <file writes, truncations and flushes it made>":
//       how is add (restructured with an integer column EXTRA more), drop
//       (column NOTE goes), modify (NAME becomes 30 characters long), repair
//       (RestructureTableEx as a repair), cursorrepair (the cursor's
//       RepairTable), deletetable, or recreate (created again, empty, with
//       the fields add gives it); with a kill point the process dies by
//       SIGKILL at that call of the operation
//   pausedadd <table>             -> "P" once the copy of an add has begun,
//       then waits for a line ("go") and answers "D"
//   makecopy <table> <copy>       -> 1: creates the empty table copy with the
//       table's fields and indexes, marked as a copy made to replace it
// A failure answers "E <message>".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/access/database_component.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/definition_change_support.h"
#include "engine/access/tests/helper_process_support.h"
#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"
#include "platform/os/testing/kill_plan.h"

namespace {

using namespace qvx;
using qvx::testing::THelperDatabase;

class Helper {
  public:
    explicit Helper(THelperDatabase& database) : database_(database) {}

    TQVXTable& Table(const std::string& name) {
        const auto found = tables_.find(name);
        if (found != tables_.end()) return *found->second;
        auto* table = new TQVXTable(&database_.Owner());
        table->SetDatabaseName("SHARED");
        table->SetTableName(name);
        try {
            table->Open();
        } catch (...) {
            delete table;
            throw;
        }
        return *(tables_[name] = table);
    }

    // Positions on the row; false when there is none.
    bool Find(TQVXTable& table, int32_t id) {
        return table.Locate("ID", Variant(id), TLocateOptions{});
    }

    // Runs one change of the table's current record or a new one; a change
    // that fails is undone (the table back in browse) before the error passes.
    template <class F>
    static void Change(TQVXTable& table, F change) {
        try {
            change();
        } catch (...) {
            if (table.State() != dsBrowse) table.Cancel();
            throw;
        }
    }

    // Sets N of the row with the ID to what set gives for its current value.
    template <class F>
    void SetN(TQVXTable& table, int32_t id, F set) {
        if (!Find(table, id)) throw EQVXException(1, "no such row");
        Change(table, [&] {
            table.Edit();
            table.FieldByName("N").SetAsInteger(set(table.FieldByName("N").AsInteger()));
            table.Post();
        });
    }

    // One increment, true once posted; false when the engine refused it.
    bool Increment(TQVXTable& table, int32_t id) {
        try {
            SetN(table, id, [](int32_t n) { return n + 1; });
            return true;
        } catch (const EDatabaseError&) {
        } catch (const EQVXException& e) {
            if (e.NativeError == 1) throw;
        }
        return false;
    }

    // A change of the table's definitions through a table component made for it.
    void Alter(const std::string& command, const std::string& tableName,
               const std::string& name, const std::string& field) {
        TQVXTable table(nullptr);
        table.SetDatabaseName("SHARED");
        table.SetTableName(tableName);
        qvx::testing::ChangeTableDefinitions(table, command, name, field);
    }

    // One operation on the table as a whole (see "tableop" above); a paused
    // restructure says "P" at its first progress report and waits for a line.
    void TableOperation(const std::string& tableName, const std::string& how, bool paused = false) {
        if (how == "deletetable" || how == "recreate") {
            TQVXTable table(nullptr);
            table.SetDatabaseName("SHARED");
            table.SetTableName(tableName);
            if (how == "deletetable") return table.DeleteTable(true);
            table.FieldDefs().Add("ID", ftInteger, 0, true);
            table.FieldDefs().Add("NAME", ftString, 20, false);
            table.FieldDefs().Add("CITY", ftString, 20, false);
            table.FieldDefs().Add("N", ftInteger, 0, false);
            table.FieldDefs().Add("NOTE", ftString, 10, false);
            table.FieldDefs().Add("EXTRA", ftInteger, 0, false);
            table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
            table.IndexDefs().Add("BY_NAME", "NAME", {});
            table.IndexDefs().Add("BY_CITY_N", "CITY;N", {});
            return table.CreateTable();
        }
        if (how == "cursorrepair") {
            TQVXLocalCursor cursor;
            cursor.Session = database_.Database().LocalSession();
            cursor.TableName = tableName;
            cursor.Exclusive = true;
            std::string log;
            if (!cursor.RepairTable(log, nullptr)) throw EQVXException(1, log);
            return;
        }
        TQVXTable table(nullptr);
        table.SetDatabaseName("SHARED");
        table.SetTableName(tableName);
        // The restructure definitions are the table's once it was opened.
        table.Open();
        table.Close();
        TQVXAdvFieldDefs& fields = table.RestructureFieldDefs();
        if (how == "add") {
            TQVXAdvFieldDef& extra = *fields.Add();
            extra.Name = "EXTRA";
            extra.DataType = fields.Find("N")->DataType;
        } else if (how == "drop") {
            fields.Delete("NOTE");
        } else if (how == "modify") {
            fields.Find("NAME")->Size = 30;
        } else if (how != "repair") {
            throw EQVXException(1, "unknown restructure " + how);
        }
        bool told = false;
        if (paused)
            table.OnProgress = [&](TComponent*, double percent, TQVXTableOperation, bool&) {
                if (told || percent <= 0) return;
                told = true;
                qvx::testing::SayLine("P");
                std::string go;
                std::getline(std::cin, go);
            };
        std::string log;
        if (!table.RestructureTableEx(how == "repair", log, nullptr, nullptr))
            throw EQVXException(1, log);
    }

    // An empty copy of the table as a restructure begins it, left so.
    void MakeCopy(const std::string& tableName, const std::string& copyName) {
        TQVXLocalCursor source;
        source.Session = database_.Database().LocalSession();
        source.TableName = tableName;
        source.Open(nullptr, nullptr, nullptr);
        source.LoadFieldDefs();
        TQVXFieldDefs fields;
        fields.Assign(source.TableFieldDefs);
        TQVXIndexDefs indexes;
        indexes.Assign(source.GetIndexDefs());
        source.Close();
        TQVXLocalCursor copy;
        copy.Session = database_.Database().LocalSession();
        copy.TableName = copyName;
        copy.Exclusive = true;
        copy.ReplacesTable = tableName;
        copy.CreateTable(&fields, &indexes, nullptr);
    }

  private:
    THelperDatabase& database_;
    std::map<std::string, TQVXTable*> tables_;  // owned by the database's owner
};

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<Helper> helper;
    return qvx::testing::ServeHelperCommands(
        argc, argv,
        [&](THelperDatabase& database, const std::string& command,
            const std::string& rest) -> std::string {
            if (!helper) helper = std::make_unique<Helper>(database);
            std::istringstream in(rest);
            std::string table;
            if (command == "open") {
                in >> table;
                helper->Table(table);
                return "1";
            }
            if (command == "insert") {
                int32_t id = 0;
                int32_t n = 0;
                in >> table >> id >> n;
                TQVXTable& t = helper->Table(table);
                Helper::Change(t, [&] {
                    t.Append();
                    t.FieldByName("ID").SetAsInteger(id);
                    t.FieldByName("NAME").SetAsString("p" + std::to_string(id));
                    t.FieldByName("N").SetAsInteger(n);
                    t.Post();
                });
                return "1";
            }
            if (command == "set") {
                int32_t id = 0;
                int32_t n = 0;
                in >> table >> id >> n;
                helper->SetN(helper->Table(table), id, [&](int32_t) { return n; });
                return "1";
            }
            if (command == "delete") {
                int32_t id = 0;
                in >> table >> id;
                TQVXTable& t = helper->Table(table);
                if (!helper->Find(t, id)) throw EQVXException(1, "no such row");
                t.Delete();
                return "1";
            }
            if (command == "get") {
                int32_t id = 0;
                in >> table >> id;
                TQVXTable& t = helper->Table(table);
                t.Refresh();
                return helper->Find(t, id) ? std::to_string(t.FieldByName("N").AsInteger()) : "N";
            }
            if (command == "count") {
                in >> table;
                TQVXTable& t = helper->Table(table);
                t.Refresh();
                return std::to_string(t.RecordCount());
            }
            if (command == "inc") {
                int32_t id = 0;
                int64_t times = 0;
                in >> table >> id >> times;
                TQVXTable& t = helper->Table(table);
                int64_t refusals = 0;
                for (int64_t done = 0; done < times;) {
                    if (helper->Increment(t, id))
                        ++done;
                    else
                        ++refusals;
                }
                return "D " + std::to_string(refusals);
            }
            if (command == "leave") {
                std::string how;
                std::string errors;
                in >> how >> errors;
                const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0 || ::dup2(fd, 2) < 0) throw EQVXException(1, "cannot open " + errors);
                ::close(fd);
                qvx::testing::SayLine("1");
                if (how == "free") database.FreeComponents();
                // exit ends the process as a return from main does (thread and
                // static objects destroyed, exit handlers run) but leaves what
                // this conversation holds on the stack alive, as a program's
                // globals would keep it, and the engine is never stopped.
                std::exit(0);
            }
            if (command == "addcolumn" || command == "addindex" || command == "dropindex") {
                std::string name;
                std::string field;
                in >> table >> name >> field;
                helper->Alter(command, table, name, field);
                return "1";
            }
            if (command == "tableop") {
                std::string how;
                qvx::testing::TKillPlan plan;
                in >> table >> how >> plan.killAt;
                // Counted (and killed) only within the operation.
                plan.Install();
                try {
                    helper->TableOperation(table, how);
                } catch (...) {
                    // A torn write whose error ended the work dies as planned.
                    plan.DieIfTorn();
                    SetFileOpHook(nullptr, nullptr);
                    throw;
                }
                SetFileOpHook(nullptr, nullptr);
                return "D " + std::to_string(plan.count);
            }
            if (command == "makecopy") {
                std::string copy;
                in >> table >> copy;
                helper->MakeCopy(table, copy);
                return "1";
            }
            if (command == "pausedadd") {
                in >> table;
                helper->TableOperation(table, "add", true);
                return "D";
            }
            return "E unknown command";
        });
}
