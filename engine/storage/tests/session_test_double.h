// A session whose slots answer with fixed values; only its SessionID matters
// to the database objects under test.
#pragma once

#include "engine/storage/session.h"

namespace qvx::testing {

// The sequence value cache and the wiping of secrets are not overridden, so tests with this class
// run the real code of the base for them.
class TestSession : public TQVXBaseSession {
  public:
    // The default of -1 is the value the session tests expect for a session without an ID.
    explicit TestSession(int32_t sessionID = -1) { SessionID = sessionID; }

    bool GetConnected() override { return false; }
    void SetConnected(bool) override {}
    void FlushBuffers() override {}
    double GetDatabaseVersion() override { return 0; }
    int32_t GetPageCount() override { return 0; }
    int32_t GetFreePageCount() override { return 0; }
    bool IsEncrypted() override { return false; }
    bool IsPasswordSet() override { return false; }
    // Accepts the password, in keeping with IsPasswordSet, which reports that there is none.
    bool CheckPassword() override { return true; }
    bool DatabaseExists() override { return false; }
    void GetTableNames(std::vector<std::string>&) override {}
    bool TableExists(std::string_view) override { return false; }
    void AppendToExecutable(std::string_view, std::string_view) override {}
    void RemoveFromExecutable() override {}
    bool ExecutableContainsDatabase() override { return false; }
    // Never in a transaction; tests that need one use another session class.
    bool InTransaction() override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
};

}  // namespace qvx::testing
