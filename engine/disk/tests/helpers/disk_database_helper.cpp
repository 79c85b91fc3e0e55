// Second process of the disk database tests: one database object of its own
// on the file, with sessions connected as the test process tells it.
//   disk_database_helper <database> <retry count> <delay ms> [password]
// Prints "R" when ready, then answers each command line with one line:
//   connect [exclusive]          -> the new session's SessionID
//   disconnect <SessionID>       -> 1
//   tables                       -> 1 / 0: takes the "Tables" byte exclusively
//   untables                     -> 1 / 0: lets it go
//   create <name>                -> the new table's TableID (list record and locks file)
//   exists <name>                -> 1 / 0
//   lock <SessionID> <name> <type>  -> 1 granted, 0 refused
//   unlock <SessionID> <name>    -> 1
// A failure answers "E <native error>".
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/tests/disk_database_test_support.h"
#include "engine/foundation/exception.h"
#include "engine/storage/tests/session_test_double.h"

namespace {

void Say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    qvx::TQVXDiskDatabaseData database;
    const std::string path = argv[1];
    const int32_t retryCount = std::atoi(argv[2]);
    const int32_t delay = std::atoi(argv[3]);
    const std::string password = argc > 4 ? argv[4] : "";
    std::map<int32_t, std::unique_ptr<qvx::testing::TestSession>> sessions;
    std::map<std::string, qvx::TQVXLockedTable> counters;
    Say("R");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            if (command == "connect") {
                std::string mode;
                in >> mode;
                auto session = std::make_unique<qvx::testing::TestSession>();
                session->DatabaseFileName = path;
                session->RetryCount = retryCount;
                session->Delay = delay;
                session->Exclusive = mode == "exclusive";
                if (!password.empty()) session->CryptoInfo.SetPassword(password);
                database.ConnectSession(*session);
                const int32_t id = session->SessionID;
                sessions[id] = std::move(session);
                Say(std::to_string(id));
            } else if (command == "disconnect") {
                int32_t id = 0;
                in >> id;
                database.DisconnectSession(*sessions.at(id));
                sessions.erase(id);
                Say("1");
            } else if (command == "tables" || command == "untables") {
                const bool done =
                    command == "tables" ? database.LockTables(true) : database.UnlockTables(true);
                Say(done ? "1" : "0");
            } else if (command == "create") {
                std::string name;
                in >> name;
                Say(std::to_string(qvx::testing::AddListedTable(database, name)));
            } else if (command == "exists") {
                std::string name;
                in >> name;
                Say(database.TableExists(name) ? "1" : "0");
            } else if (command == "lock") {
                int32_t id = 0;
                std::string name;
                int type = 0;
                in >> id >> name >> type;
                Say(database.LockTableByName(name, id, counters[name], static_cast<uint8_t>(type))
                        ? "1"
                        : "0");
            } else if (command == "unlock") {
                int32_t id = 0;
                std::string name;
                in >> id >> name;
                Say(database.UnlockTableByName(name, id, counters[name]) ? "1" : "0");
            } else {
                Say("E 1");
            }
        } catch (const qvx::EQVXException& e) {
            Say("E " + std::to_string(e.NativeError));
        }
    }
    for (auto& [id, session] : sessions) database.DisconnectSession(*session);
    return 0;
}
