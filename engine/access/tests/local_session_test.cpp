// The local session: connecting to MEMORY, TEMP and disk databases through
// the engine-wide list, the questions it answers while disconnected, its
// transaction seen through its cursors, its errors, and its secrets.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/access/tests/local_session_core_support.h"

namespace qvx::testing::core {
namespace {

// Drives local sessions through connecting, asking, creating and transactions, with
// FakeDiskDatabase in place of a disk file and the engine's MEMORY and TEMP databases beside it.
// Each test starts on a fresh engine with the fake's factory and one existing file that has an
// empty password. Sessions share database objects through EngineDatabases(), so the tests read its
// disk count and FakeDiskDatabase::Live to see when an object is made, shared and freed. The
// derived transaction fixture adds a table with one row, whose records the fake copies when a
// transaction starts and puts back on rollback.
class LocalSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs after engine_ has installed the disk engine, so that the disk sessions of the tests
        // get the fake instead.
        RegisterFakeDiskDatabases();
        // The fake looks names up in upper case, so a key with a small letter would not be found.
        // The map is static and outlives a test, hence the assignment of the whole map here and
        // the clearing in TearDown.
        FakeDiskDatabase::Files() = {{"/DATA/RESULTS.QVX", ""}};
    }
    void TearDown() override { FakeDiskDatabase::Files().clear(); }

    std::unique_ptr<TQVXLocalSession> DiskSession(const std::string& file,
                                                  const std::string& password = "") {
        auto session = std::make_unique<TQVXLocalSession>();
        session->DatabaseName = "Results";
        session->DatabaseFileName = file;
        session->CryptoInfo.SetPassword(password);
        return session;
    }

    LocalEngine engine_;
};

TEST_F(LocalSessionTest, SessionsOfOneFileShareOneDatabaseObjectWhateverTheLetterCase) {
    auto first = DiskSession("/data/results.qvx");
    auto second = DiskSession("/DATA/Results.QVX");
    EXPECT_EQ(first->RetryCount, 1);
    EXPECT_EQ(first->Delay, 0);
    first->SetConnected(true);
    second->SetConnected(true);
    ASSERT_TRUE(first->GetConnected());
    EXPECT_EQ(first->DatabaseData, second->DatabaseData);
    // The numbers come from the shared object, which counts its sessions from 1; with an object
    // each, both sessions would be 1.
    EXPECT_EQ(first->SessionID, 1);
    EXPECT_EQ(second->SessionID, 2);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 1);
    EXPECT_DOUBLE_EQ(first->GetDatabaseVersion(), 4.9);

    first->SetConnected(false);
    EXPECT_FALSE(first->GetConnected());
    EXPECT_EQ(first->SessionID, -1);
    EXPECT_EQ(FakeDiskDatabase::Live, 1);
    second.reset();  // the last session: the object goes
    EXPECT_EQ(FakeDiskDatabase::Live, 0);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
}

TEST_F(LocalSessionTest, MemoryAndTempAreFoundByNameWhateverTheFileName) {
    for (const char* name : {"MEMORY", "TEMP"}) {
        SCOPED_TRACE(name);
        TQVXLocalSession session;
        session.DatabaseName = name;
        // This is the name of an existing disk file, so the disk count of 0 below shows that the
        // database name alone decided.
        session.DatabaseFileName = "/data/results.qvx";
        session.SetConnected(true);
        EXPECT_EQ(session.DatabaseData, EngineDatabases().FindDatabase(name));
        EXPECT_TRUE(session.MatchesDatabaseData(*session.DatabaseData));
        EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
        const RaisedError refused = Raise([&] { session.StartTransaction(); });
        EXPECT_EQ(refused.Code, 10831);
        EXPECT_FALSE(session.InTransaction());
        EXPECT_EQ(Raise([&] { session.CreateDatabase(); }).Code, 20092);
    }
    // A name differing in case is a disk database's name.
    TQVXLocalSession lower;
    // Only the exact spelling MEMORY finds the memory database, so this session goes to the disk
    // factory and connects to the existing file with its empty password.
    lower.DatabaseName = "memory";
    lower.DatabaseFileName = "/data/results.qvx";
    lower.SetConnected(true);
    EXPECT_NE(lower.DatabaseData, EngineDatabases().MemoryDatabase());
}

// The fake checks file and password in ConnectSession, after its constructor has already raised
// Live. A failed connect must therefore take the new object out of the list and free it, which the
// counts of 0 show.
TEST_F(LocalSessionTest, AFailedConnectLeavesTheSessionAndTheListAsTheyWere) {
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = "pw";
    auto wrong = DiskSession("/data/results.qvx", "wrong");
    EXPECT_EQ(Raise([&] { wrong->SetConnected(true); }).Code, 10712);
    EXPECT_FALSE(wrong->GetConnected());
    EXPECT_EQ(wrong->SessionID, -1);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
    EXPECT_EQ(FakeDiskDatabase::Live, 0);

    auto missing = DiskSession("/data/missing.qvx");
    EXPECT_EQ(Raise([&] { missing->SetConnected(true); }).Code, 11200);
    EXPECT_EQ(FakeDiskDatabase::Live, 0);

    // Without a factory there is no disk engine to ask. File and password are right here, so
    // neither can be the cause of 10003.
    RegisterDiskDatabaseFactory({});
    auto noEngine = DiskSession("/data/results.qvx", "pw");
    EXPECT_EQ(Raise([&] { noEngine->SetConnected(true); }).Code, 10003);
    EXPECT_FALSE(noEngine->GetConnected());
}

TEST_F(LocalSessionTest, QuestionsOfADisconnectedSessionBorrowTheDatabase) {
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = "pw";
    auto asking = DiskSession("/data/results.qvx", "pw");
    // The object answers, because it holds the password; it is made for the question and must be
    // gone again afterwards, with the session still disconnected.
    EXPECT_TRUE(asking->IsEncrypted());
    EXPECT_TRUE(asking->CheckPassword());
    EXPECT_FALSE(asking->TableExists("T"));
    std::vector<std::string> names;
    asking->GetTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(asking->GetConnected());
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
    EXPECT_EQ(FakeDiskDatabase::Live, 0);

    // With the file open through another session, that object answers and stays.
    auto open = DiskSession("/data/results.qvx", "pw");
    open->SetConnected(true);
    TQVXDatabaseData* shared = open->DatabaseData;
    asking->CryptoInfo.SetPassword("other");
    EXPECT_FALSE(asking->CheckPassword());
    EXPECT_FALSE(asking->GetConnected());
    EXPECT_EQ(open->DatabaseData, shared);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 1);

    EXPECT_TRUE(asking->DatabaseExists() == false);  // no such file on this machine
    // With this flag the answer comes from the databases open in the engine rather than from the
    // file system, so it is true here and false again once the only connected session has left.
    asking->CheckOpenDatabaseOnly = true;
    EXPECT_TRUE(asking->DatabaseExists());
    open->SetConnected(false);
    EXPECT_FALSE(asking->DatabaseExists());

    // Questions only a connected session answers.
    EXPECT_EQ(Raise([&] { asking->FlushBuffers(); }).Code, 11235);
    EXPECT_EQ(Raise([&] { asking->GetPageCount(); }).Code, 10003);
}

TEST_F(LocalSessionTest, CreateDatabaseRefusesAnOpenDatabaseAndLeavesNoObjectBehind) {
    auto creating = DiskSession("/data/new.qvx");
    creating->CreateDatabase();
    EXPECT_EQ(FakeDiskDatabase::Files().count("/DATA/NEW.QVX"), 1u);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
    EXPECT_FALSE(creating->GetConnected());

    auto open = DiskSession("/data/results.qvx");
    open->SetConnected(true);
    auto again = DiskSession("/DATA/RESULTS.QVX");
    // The check for an open database ignores letter case, so the upper-cased path is refused while
    // the other session holds the file.
    const RaisedError refused = Raise([&] { again->CreateDatabase(); });
    EXPECT_EQ(refused.Code, 20092);
    EXPECT_NE(refused.Message.find("Cannot create database. Database is already open"),
              std::string::npos);
}

// Each of the three calls has two codes: 10813, 10815 and 10817 for a disconnected session, and
// the next number up, 10814, 10816 and 10818, for a connected one whose transaction state does not
// fit. The message carries DatabaseName, not the file name.
TEST_F(LocalSessionTest, TransactionErrorsNameTheDatabase) {
    auto session = DiskSession("/data/results.qvx");
    EXPECT_EQ(Raise([&] { session->StartTransaction(); }).Code, 10813);
    EXPECT_EQ(Raise([&] { session->Commit(false); }).Code, 10815);
    EXPECT_EQ(Raise([&] { session->Rollback(); }).Code, 10817);
    session->SetConnected(true);
    const RaisedError commit = Raise([&] { session->Commit(false); });
    EXPECT_EQ(commit.Code, 10816);
    EXPECT_NE(commit.Message.find("Transaction is not started in database 'Results'"),
              std::string::npos);
    EXPECT_EQ(Raise([&] { session->Rollback(); }).Code, 10818);
    session->StartTransaction();
    EXPECT_TRUE(session->InTransaction());
    const RaisedError twice = Raise([&] { session->StartTransaction(); });
    EXPECT_EQ(twice.Code, 10814);
    EXPECT_NE(twice.Message.find("Transaction already started in database 'Results'"),
              std::string::npos);
    session->Rollback();
    EXPECT_FALSE(session->InTransaction());
}

// A table D of the disk double through a cursor of the session.
class LocalSessionTransactionTest : public LocalSessionTest {
  protected:
    // The order matters: the cursor needs a connected session, and the table must exist before the
    // cursor opens. The row goes in before any transaction starts, so it is part of the copy a
    // rollback restores.
    void SetUp() override {
        LocalSessionTest::SetUp();
        session_ = DiskSession("/data/results.qvx");
        session_->SetConnected(true);
        cursor_ = std::make_unique<RowCursor>(*session_, "D", TableKind::Memory);
        (*cursor_)->InMemory = false;
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXTableData* table = (*cursor_)->ObtainTableData(TQVXTableDataAccess::Get);
        table->CreateTable(&**cursor_, fields, TQVXIndexDefs(), TQVXConstraintDefs());
        cursor_->Open();
        ASSERT_EQ(cursor_->Insert({1, "before", 1}), kCursorNoError);
    }
    // The cursor was made on the session, so it goes first; the session then disconnects before
    // the file map is cleared.
    void TearDown() override {
        cursor_.reset();
        session_.reset();
        LocalSessionTest::TearDown();
    }

    std::unique_ptr<TQVXLocalSession> session_;
    std::unique_ptr<RowCursor> cursor_;
};

TEST_F(LocalSessionTransactionTest, ChangesAreSeenInsideAndGoneAfterARollback) {
    RowCursor& c = *cursor_;
    ASSERT_EQ(c.Seek(1), kCursorRecordFound);
    const TQVXRecordID before = c->CurrentRecordID;
    session_->StartTransaction();
    ASSERT_EQ(c.Insert({2, "inside", 2}), kCursorNoError);
    ASSERT_EQ(c.Seek(1), kCursorRecordFound);
    ASSERT_EQ(c.Edit({1, "edited", 1}), kCursorNoError);
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "edited", 1}, {2, "inside", 2}}));

    // The table puts back its copy, which holds row 1 as "before" and no row 2. The cursor must
    // then show the restored record and not the edited one.
    session_->Rollback();
    EXPECT_FALSE(session_->InTransaction());
    // The cursor is back where the transaction found it, with that record.
    EXPECT_EQ(c->CurrentRecordID, before);
    EXPECT_FALSE(c->BOF);
    EXPECT_FALSE(c->EOF_);
    EXPECT_EQ(c.Current(), (Row{1, "before", 1}));
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "before", 1}}));
}

TEST_F(LocalSessionTransactionTest, ACommitKeepsTheChanges) {
    RowCursor& c = *cursor_;
    session_->StartTransaction();
    ASSERT_EQ(c.Insert({2, "inside", 2}), kCursorNoError);
    session_->Commit(true);
    EXPECT_FALSE(session_->InTransaction());
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "before", 1}, {2, "inside", 2}}));
}

TEST_F(LocalSessionTransactionTest, ABatchUpdateInsideATransactionIsTheTransactionsToUndo) {
    RowCursor& c = *cursor_;
    session_->StartTransaction();
    TQVXVariant name;
    name.SetAsString("batch");
    TQVXVariant* values[] = {&name};
    // The batch must not commit the table on its own. A commit clears the copy kept at the start,
    // and the later rollback would then put back an empty set of records instead of row 1.
    c->UpdateRecords({"NAME"}, values);
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "batch", 1}}));
    session_->Rollback();
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "before", 1}}));
}

TEST_F(LocalSessionTransactionTest, DisconnectingRollsAnOpenTransactionBack) {
    RowCursor& c = *cursor_;
    session_->StartTransaction();
    ASSERT_EQ(c.Insert({2, "inside", 2}), kCursorNoError);
    TQVXTableData* table = c->TableData;
    c->Close();
    // Rollback is not called here: disconnecting has to end the transaction itself, and the
    // database object must still be freed with its last session.
    session_->SetConnected(false);
    EXPECT_FALSE(session_->InTransaction());
    EXPECT_EQ(session_->Transaction, nullptr);
    EXPECT_EQ(FakeDiskDatabase::Live, 0);
    (void)table;
}

TEST_F(LocalSessionTest, DestroyingAConnectedSessionDisconnectsAndWipesItsSecrets) {
    // The session is built in storage the test owns, so its bytes can still be read after the
    // destructor has run.
    alignas(TQVXLocalSession) unsigned char storage[sizeof(TQVXLocalSession)];
    auto* session = new (storage) TQVXLocalSession();
    session->DatabaseName = "Results";
    session->DatabaseFileName = "/data/results.qvx";
    std::memset(session->CryptoInfo.InitVector, 0xAB, sizeof session->CryptoInfo.InitVector);
    session->CryptoInfo.CryptoAlgorithm = craBlowfish;
    session->SetConnected(true);
    ASSERT_EQ(FakeDiskDatabase::Live, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(storage);
    // The offsets are taken while the session lives, because its members may not be accessed after
    // the destructor; from then on only the raw bytes are read.
    const size_t iv = reinterpret_cast<const uint8_t*>(session->CryptoInfo.InitVector) - bytes;
    const size_t algorithm = &session->CryptoInfo.CryptoAlgorithm - bytes;
    // Placement new needs the destructor called by hand. The session is still connected, so this
    // call must also bring Live from 1 down to 0.
    session->~TQVXLocalSession();
    EXPECT_EQ(FakeDiskDatabase::Live, 0);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
    for (size_t i = 0; i < kCryptoInitVectorBytes; ++i) EXPECT_EQ(bytes[iv + i], 0) << i;
    EXPECT_EQ(bytes[algorithm], 0);
}

}  // namespace
}  // namespace qvx::testing::core
