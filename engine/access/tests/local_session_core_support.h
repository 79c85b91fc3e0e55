// A disk database double for the session tests, made through the disk
// database factory as the disk engine will be: one object per file name,
// sessions numbered from 1, a password the connecting session must bring,
// and tables that keep a copy of their records when a transaction starts
// and put it back on rollback (records in storage order; no indexes).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/access/local_session.h"
#include "engine/foundation/exception.h"
#include "engine/storage/database_data.h"
#include "engine/storage/tests/table_data_test_support.h"
#include "platform/text/collation.h"

namespace qvx::testing::core {

class TransactionalTable : public TestTableData {
  public:
    using TestTableData::TestTableData;

    void StartTransaction(int32_t) override {
        Kept = Records().Records;
        KeptNextPageNo = Records().NextPageNo;
    }
    void CommitTransaction(int32_t) override { Kept.clear(); }
    void RollbackTransaction(int32_t) override {
        Records().Records = Kept;
        Records().NextPageNo = KeptNextPageNo;
        Records().RecordCount = static_cast<int64_t>(Kept.size());
        Kept.clear();
    }

    std::map<uint64_t, std::vector<uint8_t>> Kept;
    int32_t KeptNextPageNo = 1;
};

class FakeDiskDatabase : public TQVXDatabaseData {
  public:
    explicit FakeDiskDatabase(TQVXBaseSession& session) {
        DatabaseName = session.DatabaseFileName;
        const auto file = Files().find(AnsiUpperCase(DatabaseName));
        if (file != Files().end()) Password_ = SecretBuffer(file->second);
        ++Live;
    }
    ~FakeDiskDatabase() override {
        Password_.clear();
        --Live;
    }

    void ConnectSession(TQVXBaseSession& session) override {
        if (Files().count(AnsiUpperCase(DatabaseName)) == 0)
            throw EQVXException(11200, "Database file not found");
        if (session.CryptoInfo.Password.size() != Password_.size() ||
            !std::equal(Password_.data(), Password_.data() + Password_.size(),
                        session.CryptoInfo.Password.data()))
            throw EQVXException(10712, "Invalid password");
        session.SessionID = GetFreeSessionID();
        TQVXDatabaseData::ConnectSession(session);
    }
    void ReleaseIfUnused() override {
        if (GetSessionCount() == 0) delete this;
    }
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override {
        auto table = std::make_unique<TransactionalTable>(this);
        table->SetTableName(cursor.TableName);
        AddTableData(table.get());
        return table.release();
    }
    void CreateDatabase(TQVXBaseSession& session) override {
        const SecretBuffer& password = session.CryptoInfo.Password;
        Files()[AnsiUpperCase(DatabaseName)] =
            std::string(reinterpret_cast<const char*>(password.data()), password.size());
    }
    bool IsEncrypted(TQVXBaseSession&) override { return !Password_.empty(); }
    bool CheckPassword(const TQVXCryptoInfo& info) override {
        return info.Password.size() == Password_.size() &&
               std::equal(Password_.data(), Password_.data() + Password_.size(),
                          info.Password.data());
    }
    double GetDatabaseVersion(TQVXBaseSession&) override { return 4.9; }

    // The files that exist (upper-cased names) with their passwords;
    // CreateDatabase adds one.
    static std::map<std::string, std::string>& Files() {
        static std::map<std::string, std::string> files;
        return files;
    }
    static inline int Live = 0;

  private:
    SecretBuffer Password_;
};

inline void RegisterFakeDiskDatabases() {
    RegisterDiskDatabaseFactory(
        [](TQVXBaseSession& session) { return std::make_unique<FakeDiskDatabase>(session); });
}

}  // namespace qvx::testing::core
