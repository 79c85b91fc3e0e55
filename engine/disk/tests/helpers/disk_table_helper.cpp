// Second process of the disk table tests: one connection to a database,
// driven by the test process, or running a random stream of changes.
//   disk_table_helper <database> <kill at nth file write, 0 never> <lock wait ms> [password]
// Prints "R" when connected, then answers each command line with one line:
//   open <table>                   -> 1 (a cursor on the table, kept open)
//   close <table>                  -> 1
//   rename <table> <new name>      -> 1
//   insert|update <table> <id> <variant>  -> 1
//   delete <table> <id>            -> 1
//   edit <table> <id>              -> 1 (BeginEdit; the record lock is held)
//   cancel <table>                 -> 1
//   count <table>                  -> the table's record count
//   get <table> <id>               -> the row's variant-free image "<mark> <notes size>",
//                                     N when none
//   start | commit | rollback      -> 1
//   readloop <table> <n>           -> "<rows seen> <refusals>": n times opens the table,
//       checks every index against a full scan, closes it; a table that is missing
//       or locked (IsLockRefusal) is a refusal, anything else an error
//   stream <seed> <ops> <id base> <tables...>  -> the changes below, then "D"
// A failure answers "E <native error> <message>".
//
// The stream: groups of 1-4 changes of rows with IDs above <id base>, in a
// transaction or alone, each group announced before it is made and confirmed
// after:
//   B <group>
//   O <table> <id> <variant>       (variant -1: the row is deleted)
//   C <group> | R <group> [code]   (committed | rolled back, or refused with the code)
// and, with the table "SCRATCH" among the tables, now and then that table is
// created again (replacing the old one) or dropped (lines "T ...", not
// followed by the test's model). Every line is written before the next file
// operation, so a kill loses none that was reached.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/tests/disk_table_test_support.h"
#include "engine/storage/btree_index.h"
#include "platform/os/testing/kill_plan.h"

namespace {

using namespace qvx;
using namespace qvx::testing;

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

class Helper {
  public:
    Helper(const std::string& path, int32_t lockWaitMs, const std::string& password) {
        DiskSessionOptions options;
        options.Password = password;
        options.Delay = 2;
        options.RetryCount = std::max(1, lockWaitMs / options.Delay);
        Session = std::make_unique<DiskTableSession>(path, options);
    }

    MemoryTableCursor& Cursor(const std::string& table) {
        const auto found = Cursors.find(table);
        if (found != Cursors.end()) return *found->second;
        // Listed only once open: an open refused by a lock leaves nothing.
        auto opened = std::make_unique<MemoryTableCursor>(*Session, table);
        opened->Open(nullptr, nullptr, nullptr);
        return *(Cursors[table] = std::move(opened));
    }
    void Close(const std::string& table) { Cursors.erase(table); }

    // Recovers a cursor from a refused change.
    static void Reset(MemoryTableCursor& cursor) {
        cursor.CloseAllBLOBs(false);
        try {
            cursor.CancelEdit(false);
        } catch (...) {
        }
    }

    std::string ReadLoop(const std::string& table, int count) {
        int64_t rows = 0;
        int refusals = 0;
        for (int i = 0; i < count; ++i) {
            try {
                MemoryTableCursor cursor(*Session, table);
                cursor.Open(nullptr, nullptr, nullptr);
                // One read lock over the scans, so that they see one state.
                const int32_t sessionID = Session->SessionID;
                cursor.Table->LockTable(sessionID);
                struct Unlock {
                    TQVXTableData& Table;
                    int32_t SessionID;
                    ~Unlock() {
                        try {
                            Table.UnlockTable(SessionID);
                        } catch (...) {
                        }
                    }
                } unlock{*cursor.Table, sessionID};
                const auto all = ScanRows(cursor);
                TQVXBaseIndexManager& indexes = *cursor.Table->IndexManager;
                for (int32_t k = 0; k < indexes.IndexDefs.GetCount(); ++k) {
                    const std::string name = indexes.IndexDefs.GetIndexDef(k)->Name;
                    if (RowsByID(ScanRows(cursor, name)) != RowsByID(all))
                        throw EQVXException(9001, "index " + name + " disagrees with the scan");
                }
                rows += static_cast<int64_t>(all.size());
            } catch (const EQVXException& e) {
                const int32_t code = e.NativeError;
                if (code == 10797 || IsLockRefusal(code))
                    ++refusals;
                else
                    throw;
            }
        }
        return std::to_string(rows) + " " + std::to_string(refusals);
    }

    void Stream(uint32_t seed, int ops, int32_t idBase, const std::vector<std::string>& tables) {
        std::mt19937 random(seed);
        std::map<std::string, std::map<int32_t, int32_t>> rows;  // committed: id -> variant
        int32_t nextID = idBase + 1;
        const bool scratch = std::find(tables.begin(), tables.end(), "SCRATCH") != tables.end();
        std::vector<std::string> data;
        for (const std::string& t : tables)
            if (t != "SCRATCH") data.push_back(t);
        for (int group = 1; group <= ops; ++group) {
            if (scratch && random() % 12 == 0) {
                Close("SCRATCH");
                try {
                    if (random() % 2) {
                        Say("T create");
                        CreateResultsTable(*Session, "SCRATCH");
                        MemoryTableCursor& cursor = Cursor("SCRATCH");
                        for (int32_t id = 1; id <= 3; ++id) InsertRow(cursor, MakeRow(id));
                        Close("SCRATCH");
                    } else {
                        Say("T drop");
                        MemoryTableCursor dropper(*Session, "SCRATCH");
                        dropper.DeleteTable(true);
                    }
                } catch (const EQVXException&) {
                    Close("SCRATCH");
                }
                continue;
            }
            const bool transaction = random() % 3 == 0;
            const int changes = transaction ? 1 + static_cast<int>(random() % 4) : 1;
            auto pending = rows;
            Say("B " + std::to_string(group));
            bool ok = true;
            int32_t refusal = 0;
            try {
                if (transaction) Session->StartTransaction();
                for (int c = 0; c < changes; ++c) {
                    const std::string& table = data[random() % data.size()];
                    auto& mine = pending[table];
                    MemoryTableCursor& cursor = Cursor(table);
                    const int kind = static_cast<int>(random() % 10);
                    if (mine.empty() || kind < 5) {
                        const int32_t id = nextID++;
                        Say("O " + table + " " + std::to_string(id) + " 0");
                        InsertRow(cursor, MakeRow(id));
                        mine[id] = 0;
                    } else {
                        auto it = mine.begin();
                        std::advance(it, static_cast<long>(random() % mine.size()));
                        const int32_t id = it->first;
                        if (kind < 8) {
                            const int32_t variant = 1 + static_cast<int32_t>(random() % 50);
                            Say("O " + table + " " + std::to_string(id) + " " +
                                std::to_string(variant));
                            UpdateRow(cursor, MakeRow(id, variant));
                            mine[id] = variant;
                        } else {
                            Say("O " + table + " " + std::to_string(id) + " -1");
                            DeleteRow(cursor, id);
                            mine.erase(id);
                        }
                    }
                }
                if (transaction) {
                    if (random() % 8 == 0) {
                        Session->Rollback();
                        ok = false;
                    } else {
                        Session->Commit(random() % 2 == 0);
                    }
                }
            } catch (const EQVXException& e) {
                ok = false;
                refusal = e.NativeError;
                for (auto& [name, cursor] : Cursors) Reset(*cursor);
                if (Session->InTransaction()) {
                    try {
                        Session->Rollback();
                    } catch (...) {
                    }
                }
            }
            Say((ok ? "C " : "R ") + std::to_string(group) +
                (refusal ? " " + std::to_string(refusal) : std::string()));
            if (ok) rows = pending;
        }
    }

    std::unique_ptr<DiskTableSession> Session;
    std::map<std::string, std::unique_ptr<MemoryTableCursor>> Cursors;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string path = argv[1];
    TKillPlan plan;
    plan.killAt = std::atol(argv[2]);
    const int32_t lockWaitMs = std::atoi(argv[3]);
    const std::string password = argc > 4 ? argv[4] : "";
    DiskTableEngine engine;
    std::unique_ptr<Helper> helper;
    try {
        helper = std::make_unique<Helper>(path, lockWaitMs, password);
    } catch (const EQVXException& e) {
        Say("E " + std::to_string(e.NativeError) + " " + e.what());
        return 1;
    }
    plan.Install();
    Say("R");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, table;
        in >> command;
        try {
            if (command == "open") {
                in >> table;
                helper->Cursor(table);
                Say("1");
            } else if (command == "close") {
                in >> table;
                helper->Close(table);
                Say("1");
            } else if (command == "rename") {
                std::string newName;
                in >> table >> newName;
                MemoryTableCursor(*helper->Session, table).RenameTable(newName);
                Say("1");
            } else if (command == "renamefield" || command == "dropindex" ||
                       command == "drop") {
                // Changes of the table's definitions, under an exclusive cursor.
                std::string name, newName;
                in >> table >> name >> newName;
                MemoryTableCursor cursor(*helper->Session, table);
                if (command == "drop") {
                    cursor.DeleteTable(false);
                } else {
                    cursor.Exclusive = true;
                    cursor.Open(nullptr, nullptr, nullptr);
                    if (command == "renamefield")
                        cursor.Table->RenameField(&cursor, name, newName);
                    else
                        cursor.DeleteIndex(name);
                    cursor.Close();
                }
                Say("1");
            } else if (command == "insert" || command == "update") {
                int32_t id = 0, variant = 0;
                in >> table >> id >> variant;
                MemoryTableCursor& cursor = helper->Cursor(table);
                try {
                    if (command == "insert")
                        InsertRow(cursor, MakeRow(id, variant));
                    else
                        UpdateRow(cursor, MakeRow(id, variant));
                } catch (...) {
                    Helper::Reset(cursor);
                    throw;
                }
                Say("1");
            } else if (command == "delete") {
                int32_t id = 0;
                in >> table >> id;
                DeleteRow(helper->Cursor(table), id);
                Say("1");
            } else if (command == "edit") {
                int32_t id = 0;
                in >> table >> id;
                MemoryTableCursor& cursor = helper->Cursor(table);
                if (!FindRow(cursor, id)) throw EQVXException(2, "no such row");
                cursor.BeginEdit();
                Say("1");
            } else if (command == "cancel") {
                in >> table;
                helper->Cursor(table).CancelEdit(false);
                Say("1");
            } else if (command == "count") {
                in >> table;
                Say(std::to_string(helper->Cursor(table).GetRecordCount()));
            } else if (command == "get") {
                int32_t id = 0;
                in >> table >> id;
                MemoryTableCursor& cursor = helper->Cursor(table);
                if (!FindRow(cursor, id)) {
                    Say("N");
                } else {
                    const ResultRow row = ReadRow(cursor);
                    Say(std::to_string(row.Mark) + " " + std::to_string(row.Notes.size()));
                }
            } else if (command == "start") {
                helper->Session->StartTransaction();
                Say("1");
            } else if (command == "commit") {
                helper->Session->Commit(false);
                Say("1");
            } else if (command == "rollback") {
                helper->Session->Rollback();
                Say("1");
            } else if (command == "readloop") {
                int count = 0;
                in >> table >> count;
                Say(helper->ReadLoop(table, count));
            } else if (command == "stream") {
                uint32_t seed = 0;
                int ops = 0;
                int32_t idBase = 0;
                in >> seed >> ops >> idBase;
                std::vector<std::string> tables;
                while (in >> table) tables.push_back(table);
                helper->Stream(seed, ops, idBase, tables);
                Say("D");
            } else {
                Say("E 0 unknown command");
            }
        } catch (const EQVXException& e) {
            Say("E " + std::to_string(e.NativeError) + " " + e.what());
        } catch (const std::exception& e) {
            Say(std::string("E 0 ") + e.what());
        }
    }
    return 0;
}
