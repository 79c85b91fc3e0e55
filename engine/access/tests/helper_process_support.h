// What the second processes of the component and SQL tests share: the
// started engine with a database component "SHARED" on the test's file, and
// the conversation with the test, one answer line for each command line.
// Header-only test support.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/tests/component_services_support.h"
#include "engine/foundation/encryption.h"

namespace qvx::testing {

// Writes one line to the test, unbuffered.
inline void SayLine(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

// The engine started and a database component "SHARED" connected to the
// file at path, its lock waits given as tries and milliseconds between
// them; AES-256 encrypted when a password is given.
class THelperDatabase {
  public:
    THelperDatabase(const std::string& path, int32_t retryCount, int32_t delay,
                    const std::string& password) {
        StartEngine();
        RegisterComponentServices();
        owner_ = std::make_unique<TComponent>(nullptr);
        database_ = new TQVXDatabase(owner_.get());
        database_->SetDatabaseName("SHARED");
        database_->SetDatabaseFileName(path);
        if (!password.empty()) {
            database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
            database_->CryptoParams().SetPassword(password);
        }
        database_->LockParams().SetRetryCount(retryCount);
        database_->LockParams().SetDelay(delay);
        database_->SetConnected(true);
    }
    ~THelperDatabase() {
        FreeComponents();
        StopEngine();
    }
    THelperDatabase(const THelperDatabase&) = delete;
    THelperDatabase& operator=(const THelperDatabase&) = delete;

    // Owns the components the helper makes.
    TComponent& Owner() { return *owner_; }
    // Frees every component, the database component included; the engine
    // stays started.
    void FreeComponents() {
        owner_.reset();
        database_ = nullptr;
    }
    TQVXDatabase& Database() { return *database_; }

  private:
    std::unique_ptr<TComponent> owner_;
    TQVXDatabase* database_ = nullptr;
};

// The answer to one command line: its first word and the rest of the line.
using THelperAnswer = std::function<std::string(
    THelperDatabase& database, const std::string& command, const std::string& rest)>;

// A helper's whole run, for its main: connects as the arguments say
// (<database> <lock retry count> <lock delay ms> [password]), says "R", then
// answers each command line: start, commit and rollback with "1" once the
// database component's transaction did so, any other with what answer
// gives; whatever raises is answered "E <message>". Returns the exit code:
// 2 for missing arguments, 1 when connecting failed ("E <message>" said).
inline int ServeHelperCommands(int argc, char** argv, const THelperAnswer& answer) {
    if (argc < 4) return 2;
    std::unique_ptr<THelperDatabase> database;
    try {
        database = std::make_unique<THelperDatabase>(argv[1], std::stoi(argv[2]),
                                                     std::stoi(argv[3]), argc > 4 ? argv[4] : "");
    } catch (const std::exception& e) {
        SayLine(std::string("E ") + e.what());
        return 1;
    }
    SayLine("R");
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string command = line.substr(0, line.find(' '));
        const std::string rest =
            line.size() > command.size() ? line.substr(command.size() + 1) : "";
        try {
            if (command == "start") {
                database->Database().StartTransaction();
                SayLine("1");
            } else if (command == "commit") {
                database->Database().Commit(false);
                SayLine("1");
            } else if (command == "rollback") {
                database->Database().Rollback();
                SayLine("1");
            } else {
                SayLine(answer(*database, command, rest));
            }
        } catch (const std::exception& e) {
            // One line, whatever line breaks the message holds.
            std::string message = e.what();
            std::replace(message.begin(), message.end(), '\r', ' ');
            std::replace(message.begin(), message.end(), '\n', ' ');
            SayLine("E " + message);
        }
    }
    return 0;
}

}  // namespace qvx::testing
