// The database component as a program uses it: connecting to MEMORY, TEMP
// and disk files, creating a database with its settings, the settings that
// go to the session and come back from the file, transactions, shared
// sessions, linked datasets, the record and SQL events, and its misuse errors.
#include <gtest/gtest.h>

#include "engine/access/tests/component_test_support.h"
#include "engine/foundation/constants.h"
#include "engine/storage/database_data_registry.h"

namespace qvx::testing {
namespace {

using DatabaseComponentTest = StartedEngine;

// Builds a component without an owner, so the returned pointer is what deletes it. An empty file
// argument skips SetDatabaseFileName altogether, which is how the MEMORY and TEMP tests call it.
std::unique_ptr<TQVXDatabase> Database(const std::string& name, const std::string& file = "") {
    auto database = std::make_unique<TQVXDatabase>(nullptr);
    database->SetDatabaseName(name);
    if (!file.empty()) database->SetDatabaseFileName(file);
    return database;
}

TEST_F(DatabaseComponentTest, ANewComponentHasAUniqueNameInTheDefaultSession) {
    TQVXDatabase first(nullptr);
    TQVXDatabase second(nullptr);
    // rfind with start position 0 can match only at the very beginning, so the result 0 means the
    // name has this prefix, and npos means it has not.
    EXPECT_EQ(first.DatabaseName().rfind("QuorvexDB_", 0), 0u) << first.DatabaseName();
    EXPECT_NE(first.DatabaseName(), second.DatabaseName());
    EXPECT_EQ(first.Session(), &Default());
    EXPECT_EQ(first.SessionName(), "Default");
    // Comparing whole vectors checks the order too: the session lists its components in the order
    // they were constructed.
    EXPECT_EQ(Default().Databases(), (std::vector<TQVXDatabase*>{&first, &second}));
    EXPECT_FALSE(first.Connected());
    EXPECT_TRUE(first.KeepConnection());
    EXPECT_TRUE(first.LocalDatabase);
    EXPECT_DOUBLE_EQ(first.FormatVersion(), 4.9);
}

// Runs each TEST_P below once per name in the instantiation. GetParam() is used both as the
// component's database name and as the key in the engine's registry.
class EngineWideDatabaseTest : public StartedEngine,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineWideDatabaseTest, ConnectsCountsUsesAndDisconnectsAtOnce) {
    auto database = Database(GetParam());
    // The four events and the session hook write into one log, so the final comparison checks
    // their order against each other and not only that each one fired.
    std::vector<std::string> log;
    database->BeforeConnect = [&](TComponent*) { log.push_back("before connect"); };
    database->AfterConnect = [&](TComponent*) { log.push_back("after connect"); };
    database->BeforeDisconnect = [&](TComponent*) { log.push_back("before disconnect"); };
    database->AfterDisconnect = [&](TComponent*) { log.push_back("after disconnect"); };
    Default().NotificationHook = [&](TQVXSessionNotice notice, TQVXDatabase* which) {
        EXPECT_EQ(which, database.get());
        log.push_back("notice " + std::to_string(static_cast<int>(notice)));
    };

    database->SetConnected(true);
    ASSERT_TRUE(database->Connected());
    EXPECT_TRUE(Default().Active()) << "connecting activates the session";
    // The registry is asked by name and must return the very object the local session works on.
    // Pointer equality shows that the component uses the engine-wide database and not a private
    // one.
    EXPECT_EQ(database->LocalSession()->DatabaseData, EngineDatabases().FindDatabase(GetParam()));
    // SetConnected(true) on a connected component adds no use, while each DoConnect adds one: the
    // count goes 1, still 1, then 2.
    database->SetConnected(true);
    EXPECT_EQ(database->UseCount(), 1) << "Connected := True on a connected component";
    database->DoConnect();
    EXPECT_EQ(database->UseCount(), 2) << "every linking dataset counts";

    // A single DoDisconnect takes the count from 2 straight to 0. It ends the connection as a
    // whole and does not just give back one use.
    database->DoDisconnect();
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->UseCount(), 0);
    EXPECT_EQ(database->LocalSession(), nullptr);
    // The session's notice falls between the Before and the After event on both ways. One connect
    // group in the log also shows that the repeated SetConnected and the extra DoConnect fired
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"before connect", "notice 0", "after connect",
                                             "before disconnect", "notice 1", "after disconnect"}));
    // The hook sits on the session but refers to the local log and database, so it is taken off
    // before those locals end.
    Default().NotificationHook = nullptr;
}

TEST_P(EngineWideDatabaseTest, RefusesTransactionsAndCreation) {
    auto database = Database(GetParam());
    database->SetConnected(true);
    // Asking is allowed on a connected engine-wide database and answers False. Only starting a
    // transaction raises.
    EXPECT_FALSE(database->InTransaction());
    ExpectEngineError([&] { database->StartTransaction(); }, 10831);
    // CreateDatabase on an open component stops at the open check with a dataset error, so the
    // component is closed first to reach the engine's own refusal, 20092.
    database->SetConnected(false);
    ExpectEngineError([&] { database->CreateDatabase(); }, 20092);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndTemp, EngineWideDatabaseTest,
                         ::testing::Values("MEMORY", "TEMP"));

TEST_F(DatabaseComponentTest, MisuseIsTheDatasetErrorWithTheComponentsMessage) {
    constexpr const char* kNotOpened = "Database is not opened";
    constexpr const char* kOpen = "Cannot perform this operation on an open database";
    auto database = Database("MEMORY");
    // On a closed component even the plain question InTransaction raises, where a connected MEMORY
    // database would answer False.
    ExpectDatabaseError([&] { database->InTransaction(); }, kNotOpened);
    ExpectDatabaseError([&] { database->StartTransaction(); }, kNotOpened);
    ExpectDatabaseError([&] { database->Commit(); }, kNotOpened);
    ExpectDatabaseError([&] { database->Rollback(); }, kNotOpened);
    std::vector<std::string> names;
    ExpectDatabaseError([&] { database->GetTableNames(names); }, kNotOpened);

    database->SetConnected(true);
    ExpectDatabaseError([&] { database->SetDatabaseName("Other"); }, kOpen);
    ExpectDatabaseError([&] { database->SetSessionName("Other"); }, kOpen);
    ExpectDatabaseError([&] { database->CreateDatabase(); }, kOpen);
    // A refused call must leave no trace: the name is still the one from before
    // SetDatabaseName("Other"), and the connection is still up.
    EXPECT_EQ(database->DatabaseName(), "MEMORY");
    EXPECT_TRUE(database->Connected());
    // Both calls now get past the check for an open database, so the error changes kind: with no
    // transaction running, Commit gives the native code 10816 and Rollback gives 10818.
    ExpectEngineError([&] { database->Commit(); }, 10816);
    ExpectEngineError([&] { database->Rollback(); }, 10818);
}

TEST_F(DatabaseComponentTest, ConnectRefusalsLeaveTheComponentDisconnected) {
    // Each row spoils a component named Results in one way. The message is compared as a whole, so
    // for engine errors the native error suffix has to match as well.
    struct Case {
        const char* what;
        std::function<void(TQVXDatabase&)> setUp;
        std::string message;
        int32_t code;  // 0: the platform's dataset error
    };
    const Case cases[] = {
        {"empty name", [](TQVXDatabase& d) { d.SetDatabaseName(""); }, "Database name missing", 0},
        {"not local", [](TQVXDatabase& d) { d.LocalDatabase = false; }, "Database open error", 0},
        {"unknown session", [](TQVXDatabase& d) { d.SetSessionName("Nowhere"); },
         "Invalid session name 'Nowhere' - Native error: 20002", 20002},
        {"missing file", [](TQVXDatabase& d) { d.SetDatabaseFileName("/none/results.qvx"); },
         "Database file not found - Native error: 11200", 11200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new component for each row keeps the damage done by one setUp from reaching the next.
        auto database = Database("Results");
        c.setUp(*database);
        int connects = 0;
        database->AfterConnect = [&](TComponent*) { ++connects; };
        // The two handlers keep the error kinds apart: an engine error must carry the row's code,
        // and a dataset error is accepted only where the code is 0. A connect that returns
        // normally is reported as a failure of that row.
        try {
            database->SetConnected(true);
            ADD_FAILURE() << "connected";
        } catch (const EQVXException& error) {
            EXPECT_EQ(error.NativeError, c.code);
            EXPECT_EQ(std::string(error.what()), c.message);
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(database->Connected());
        EXPECT_EQ(database->UseCount(), 0);
        // AfterConnect stands for a completed connect, so it must not have fired on any of the
        // refused ones.
        EXPECT_EQ(connects, 0);
    }
    // The missing file row gets as far as asking for a disk database, so the registry is checked
    // for an entry left behind.
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
}

// A connect that fails while a component is loaded from a stream raises and
// leaves nothing connected.
TEST_F(DatabaseComponentTest, AStreamedConnectThatFailsRaisesWhenLoaded) {
    TComponent form(nullptr);
    // The form is passed as the owner, which is why the component made with new is not deleted in
    // this test.
    auto* database = new TQVXDatabase(&form);
    form.BeginLoading();
    database->SetDatabaseName("Results");
    database->SetDatabaseFileName("/none/results.qvx");
    database->SetConnected(true);
    EXPECT_FALSE(database->Connected()) << "held until loaded";
    // SetConnected(true) during loading only stores the request. It is carried out here, so the
    // missing file's error 11200 comes out of EndLoading and not out of SetConnected.
    ExpectEngineError([&] { form.EndLoading(); }, 11200);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->UseCount(), 0);
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);

    // The same component, streamed with a file that exists, is connected when loaded.
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = std::string(kDefaultCryptoPassword);
    // A second loading phase on the same component also shows that the failed attempt left nothing
    // that would stop a later one.
    form.BeginLoading();
    database->SetDatabaseFileName("/data/results.qvx");
    database->SetConnected(true);
    form.EndLoading();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(database->UseCount(), 1);
}

// After the file is open, a failure while the settings come back (here the
// session's notification hook) frees the session instead of leaving a
// component that looks connected.
TEST_F(DatabaseComponentTest, AFailureAfterTheFileOpenedDisconnectsAgain) {
    // The double's file table maps an upper-cased path to the password of the file. An untouched
    // component carries the default password, so this entry can be opened without setting one, and
    // the lower-case path below finds it.
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = std::string(kDefaultCryptoPassword);
    auto database = Database("Results", "/data/results.qvx");
    // Raises only for the Connected notice. A notice sent while the component cleans up passes
    // through, so the clean-up itself is not disturbed.
    Default().NotificationHook = [](TQVXSessionNotice notice, TQVXDatabase*) {
        if (notice == TQVXSessionNotice::Connected) DatabaseError("hook failed");
    };
    ExpectDatabaseError([&] { database->SetConnected(true); }, "hook failed");
    Default().NotificationHook = nullptr;
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->UseCount(), 0);
    EXPECT_EQ(FakeDiskDatabase::Live, 0) << "the database object was released";
    EXPECT_EQ(Default().LockCount(), 0) << "the session lock was left";
    // With the hook gone the same component connects, so neither a lock nor a half-open database
    // from the failed attempt stands in the way.
    database->SetConnected(true);
    EXPECT_TRUE(database->Connected());
}

// A disk database double that reports its own options on connect and records
// the settings the session brought.
class OptionsReportingDatabase : public FakeDiskDatabase {
  public:
    using FakeDiskDatabase::FakeDiskDatabase;
    // The order matters. Seen is filled before the base class runs and before anything is
    // overwritten, so it holds what the component brought. The assignments after the base call
    // play the part of values found in the file. RandomSearchRetryCount is left alone, so the
    // component's own value has to survive the read back.
    void ConnectSession(TQVXBaseSession& session) override {
        Seen = {session.RetryCount,      session.Delay,           session.PageSize,
                session.MaxSessionCount, session.ExtentPageCount, session.RandomSearchRetryCount};
        FakeDiskDatabase::ConnectSession(session);
        session.PageSize = 8192;
        session.MaxSessionCount = 2000000;  // beyond the editor's clamp
        session.ExtentPageCount = 16;
        session.ReadOnly = true;
    }
    // Static, because the factory creates the object inside the engine and the test holds no
    // pointer to it. The last ConnectSession call decides what it contains.
    static inline std::vector<int32_t> Seen;
};

TEST_F(DatabaseComponentTest, TheSettingsFeedTheSessionAndTakeTheFilesValuesBack) {
    // Registered before the component creates or opens anything, so that the disk database made
    // for its session is the reporting double.
    RegisterDiskDatabaseFactory(
        [](TQVXBaseSession& s) { return std::make_unique<OptionsReportingDatabase>(s); });
    auto database = Database("Results", "/data/results.qvx");
    // The six numbers all differ, so two settings swapped on their way to the session would show
    // up in Seen.
    database->LockParams().SetRetryCount(77);
    database->LockParams().SetDelay(5);
    database->Options().SetPageSize(1024);
    database->Options().SetMaxSessionCount(12);
    database->Options().SetExtentPageCount(4);
    database->Options().SetRandomSearchRetryCount(9);
    database->CryptoParams().SetPassword("s3cret");
    database->CreateDatabase();
    EXPECT_EQ(FakeDiskDatabase::Files().at("/DATA/RESULTS.QVX"), "s3cret")
        << "the database is created with the component's encryption settings";
    // Creating the file does not leave the component open; the connect that follows is a separate
    // step.
    EXPECT_FALSE(database->Connected());

    database->SetConnected(true);
    // The order is that of ConnectSession above: retry count, delay, page size, session count,
    // extent page count, random search retry count.
    EXPECT_EQ(OptionsReportingDatabase::Seen, (std::vector<int32_t>{77, 5, 1024, 12, 4, 9}));
    // The page size went out as 1024 and comes back as 8192. The session count of 2000000 would be
    // cut to 1000000 by SetMaxSessionCount, so finding it whole shows that the read back does not
    // go through the setters.
    EXPECT_EQ(database->Options().PageSize(), 8192);
    EXPECT_EQ(database->Options().MaxSessionCount(), 2000000) << "read back without the clamp";
    EXPECT_EQ(database->Options().ExtentPageCount(), 16);
    EXPECT_EQ(database->Options().RandomSearchRetryCount(), 9);
    EXPECT_TRUE(database->ReadOnly()) << "the file opened read-only";
    // The buffer holds bytes with a length, so the text is built from both and does not rely on a
    // terminating zero.
    const SecretBuffer& password = database->CryptoParams().Password();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(password.data()), password.size()),
              "s3cret");
}

TEST_F(DatabaseComponentTest, TheWrongPasswordIsRefusedAndNothingStaysOpen) {
    auto database = Database("Results", "/data/results.qvx");
    database->CryptoParams().SetPassword("right");
    database->CreateDatabase();
    // The file keeps the password it was created with. Changing the component's password
    // afterwards is what makes the two differ.
    database->CryptoParams().SetPassword("wrong");
    ExpectEngineError([&] { database->SetConnected(true); }, 10712);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(EngineDatabases().DiskDatabaseCount(), 0);
    // The same component is used again: a refused password must not keep the file busy or spoil
    // the next attempt.
    database->CryptoParams().SetPassword("right");
    database->SetConnected(true);
    EXPECT_TRUE(database->Connected());
}

TEST_F(DatabaseComponentTest, TransactionsRunOnTheLocalSession) {
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = std::string(kDefaultCryptoPassword);
    auto database = Database("Results", "/data/results.qvx");
    database->SetConnected(true);
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    // The component and its local session must agree, since the transaction belongs to the session
    // and the component only passes the calls on.
    EXPECT_TRUE(database->LocalSession()->InTransaction());
    // Transactions do not nest. The refused second start leaves the first one running, which is
    // why the Commit that follows succeeds.
    ExpectEngineError([&] { database->StartTransaction(); }, 10814);
    database->Commit(false);
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    database->Rollback();
    EXPECT_FALSE(database->InTransaction());
    // The Rollback before has already ended the transaction, so this one meets the same 10818 as a
    // connected component that never started any.
    ExpectEngineError([&] { database->Rollback(); }, 10818);

    // Disconnecting rolls an open transaction back; the next connection has none.
    database->StartTransaction();
    database->SetConnected(false);
    database->SetConnected(true);
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(DatabaseComponentTest, FileNamesReplaceEachOtherAndDisconnect) {
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = std::string(kDefaultCryptoPassword);
    auto database = Database("Results", "/data/results.qvx");
    database->SetConnected(true);
    database->SetDatabaseFileName("/data/results.qvx");
    EXPECT_TRUE(database->Connected()) << "the same name changes nothing";
    // The path text is the same, yet the component disconnects: a component has either a narrow or
    // a Unicode file name, and setting this one empties the other.
    database->SetDatabaseFileNameUnicode(u"/data/results.qvx");
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->DatabaseFileName(), "");
    // The same rule the other way round: a new narrow name empties the Unicode one.
    database->SetDatabaseFileName("/data/other.qvx");
    EXPECT_EQ(database->DatabaseFileNameUnicode(), u"");
}

TEST_F(DatabaseComponentTest, QuestionsAskedWhileDisconnectedLeaveItDisconnected) {
    auto database = Database("MEMORY");
    // TableExists on a closed component has to connect to find the answer and must undo that
    // connect, so the component is closed again afterwards. An empty table name is answered with
    // False and not with an error.
    EXPECT_FALSE(database->TableExists(""));
    EXPECT_FALSE(database->TableExists("Athletes"));
    EXPECT_FALSE(database->Connected());
    // Points the component at a missing file, so the connect that TableExists makes for itself now
    // fails. The caller gets False where SetConnected(true) would raise.
    database->SetDatabaseFileName("/none/results.qvx");
    EXPECT_FALSE(database->TableExists("Athletes")) << "a failed connect answers False";
    EXPECT_FALSE(database->DatabaseExists());
    // With LocalDatabase off, SetConnected(true) raises "Database open error". DatabaseExists
    // answers False for the same setting.
    database->LocalDatabase = false;
    EXPECT_FALSE(database->DatabaseExists());
    EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseComponentTest, KeepConnectionOffDisconnectsAnUnusedComponent) {
    auto database = Database("MEMORY");
    database->SetConnected(true);
    // Switching KeepConnection off closes only a component that nobody uses. Here the use count is
    // 1 from SetConnected, so the connection stays.
    database->SetKeepConnection(false);
    EXPECT_TRUE(database->Connected()) << "in use once";
    // This gives back the last use and ends the connection. Switching KeepConnection on again
    // afterwards does not bring it back.
    database->DoDisconnect();
    database->SetKeepConnection(true);
    EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseComponentTest, TwoComponentsOfOneNameNeedBothToShareHandles) {
    auto first = Database("MEMORY");
    first->SetConnected(true);
    auto second = Database("Other");
    // Names are compared without regard to case, so "memory" meets the connected "MEMORY". The
    // call is refused although the second component itself is closed, because the first holds the
    // name open and neither shares its handles.
    ExpectDatabaseError([&] { second->SetDatabaseName("memory"); },
                        "Cannot perform this operation on an open database");
    EXPECT_EQ(second->DatabaseName(), "Other");

    first->HandleShared = true;
    second->HandleShared = true;
    second->SetDatabaseName("memory");
    second->SetConnected(true);
    EXPECT_TRUE(second->SharedSession());
    // Sharing means the same session object, not a second session on the same database, so the
    // pointers must be equal.
    EXPECT_EQ(second->LocalSession(), first->LocalSession());

    second->SetConnected(false);
    EXPECT_TRUE(first->Connected()) << "the sharer leaves the owner connected";
    // Connected once more, so that there is a sharer to be cut off when the owner disconnects in
    // the next step.
    second->SetConnected(true);
    first->SetConnected(false);
    EXPECT_FALSE(second->Connected()) << "the owner's session is not left to a sharer";
    // The session goes away with the owner's connection, so the sharer's pointer to it has to be
    // cleared; otherwise it would point at a freed session.
    EXPECT_EQ(second->LocalSession(), nullptr);
}

TEST_F(DatabaseComponentTest, AnUnusedTemporaryComponentGivesItsNameUp) {
    // No component has this name yet, so the session makes a temporary one and connects it.
    TQVXDatabase* temporary = Default().OpenDatabase("MEMORY", nullptr);
    ASSERT_NE(temporary, nullptr);
    Default().CloseDatabase(temporary);
    ASSERT_EQ(Default().FindDatabase("MEMORY"), temporary) << "kept: KeepConnections is on";
    temporary->SetKeepConnection(true);
    EXPECT_EQ(temporary->UseCount(), 0);
    // The new name collides with the temporary component's, whatever the case of the letters, but
    // a temporary component without uses gives way and is deleted. From here on the pointer
    // temporary dangles: it may not be used again.
    auto placed = Database("Memory");
    EXPECT_EQ(Default().FindDatabase("MEMORY"), placed.get()) << "the temporary one was freed";
    EXPECT_EQ(Default().Databases().size(), 1u);
}

TEST_F(DatabaseComponentTest, DisconnectingClosesTheLinkedDatasetsLastFirst) {
    std::vector<std::string> log;
    auto database = Database("TEMP");
    database->SetConnected(true);
    // Declared after the database, so the datasets are destroyed before the component they were
    // linked to.
    LinkedDataSet first(nullptr, &log), second(nullptr, &log), stubborn(nullptr, &log);
    first.SetName("First");
    second.SetName("Second");
    stubborn.SetName("Stubborn");
    // Only this dataset has its flag cleared, yet it must be logged once and be gone from the list
    // like the other two. The loop that closes the datasets may neither call it again nor leave it
    // linked.
    stubborn.LeavesOnDisconnect = false;
    // The datasets are linked as First, Stubborn, Second, which differs from their declaration
    // order. The log below is the exact reverse of the linking, so it is the order of the links
    // that counts.
    first.Link(*database);
    stubborn.Link(*database);
    second.Link(*database);
    EXPECT_EQ(database->DataSets().size(), 3u);
    database->SetConnected(false);
    EXPECT_EQ(log, (std::vector<std::string>{"disconnect Second", "disconnect Stubborn",
                                             "disconnect First"}));
    EXPECT_TRUE(database->DataSets().empty());
}

// ---------------------------------------------------------------- record events

struct EventCase {
    const char* name;
    // Does two jobs: it selects the pair of events in Fire, and its number is the index into the
    // expected log lines.
    TQVXBlockedChange change;
    std::string message;
};

// Each test runs once per EventCase. Watch installs the handlers, Fire plays the dataset that
// triggers them, and Log and Veto connect the two.
class DatabaseEventTest : public StartedEngine, public ::testing::WithParamInterface<EventCase> {
  protected:
    // Fires the case's Before event (and After when not aborted) as a
    // dataset would, raising the blocked message on an Abort.
    void Fire(TQVXDatabase& database, const TComponent& firing) {
        // Starting with true makes the reset visible: if a Before method left the flag alone, Fire
        // would raise even without handlers.
        bool abort = true;  // the component resets it
        switch (GetParam().change) {
            case TQVXBlockedChange::InsertRecord:
                database.DoBeforeInsertRecord(nullptr, "Athletes", NewValues, abort);
                // This call raises, so the After event below it is not reached for a blocked
                // change. The firing component is passed along because its name goes in front of
                // the message.
                if (abort) RaiseBlockedByDatabaseEvent(GetParam().change, &firing);
                database.DoAfterInsertRecord(nullptr, "Athletes", NewValues);
                break;
            case TQVXBlockedChange::UpdateRecord:
                // An update carries the old values first and then the new ones. An insert has only
                // new values and a delete only old ones.
                database.DoBeforeUpdateRecord(nullptr, "Athletes", OldValues, NewValues, abort);
                if (abort) RaiseBlockedByDatabaseEvent(GetParam().change, &firing);
                database.DoAfterUpdateRecord(nullptr, "Athletes", OldValues, NewValues);
                break;
            case TQVXBlockedChange::DeleteRecord:
                database.DoBeforeDeleteRecord(nullptr, "Athletes", OldValues, abort);
                if (abort) RaiseBlockedByDatabaseEvent(GetParam().change, &firing);
                database.DoAfterDeleteRecord(nullptr, "Athletes", OldValues);
                break;
            case TQVXBlockedChange::ExecuteSQL:
                // The SQL event names no table and no values, so its log line is fixed text.
                database.DoBeforeExecuteSQL(nullptr, abort);
                if (abort) RaiseBlockedByDatabaseEvent(GetParam().change, &firing);
                database.DoAfterExecuteSQL(nullptr);
                break;
        }
    }

    // Handlers that log what they saw and abort when Veto is set.
    void Watch(TQVXDatabase& database) {
        // Puts a semicolon after every value, so a list with the single value Old becomes "Old;"
        // and an empty list becomes an empty string.
        auto values = [](const TQVXArrayOfTQVXVariant& v) {
            std::string text;
            for (const auto& value : v) text += value->GetAsString() + ";";
            return text;
        };
        // The helper lambda is local to Watch and is therefore copied into the handler. Log and
        // Veto are reached through this and read when the event fires, so setting Veto later
        // affects handlers that are already installed.
        database.BeforeInsertRecord = [=, this](TQVXDataSet*, const std::string& table,
                                                const TQVXArrayOfTQVXVariant& v, bool& abort) {
            Log.push_back("before insert " + table + " " + values(v));
            abort = Veto;
        };
        database.AfterInsertRecord = [=, this](TQVXDataSet*, const std::string& table,
                                               const TQVXArrayOfTQVXVariant& v) {
            Log.push_back("after insert " + table + " " + values(v));
        };
        database.BeforeUpdateRecord = [=, this](TQVXDataSet*, const std::string& table,
                                                const TQVXArrayOfTQVXVariant& o,
                                                const TQVXArrayOfTQVXVariant& n, bool& abort) {
            Log.push_back("before update " + table + " " + values(o) + " " + values(n));
            abort = Veto;
        };
        database.AfterUpdateRecord = [=, this](TQVXDataSet*, const std::string& table,
                                               const TQVXArrayOfTQVXVariant& o,
                                               const TQVXArrayOfTQVXVariant& n) {
            Log.push_back("after update " + table + " " + values(o) + " " + values(n));
        };
        database.BeforeDeleteRecord = [=, this](TQVXDataSet*, const std::string& table,
                                                const TQVXArrayOfTQVXVariant& v, bool& abort) {
            Log.push_back("before delete " + table + " " + values(v));
            abort = Veto;
        };
        database.AfterDeleteRecord = [=, this](TQVXDataSet*, const std::string& table,
                                               const TQVXArrayOfTQVXVariant& v) {
            Log.push_back("after delete " + table + " " + values(v));
        };
        database.BeforeExecuteSQL = [this](TQVXQuery*, bool& abort) {
            Log.push_back("before SQL");
            abort = Veto;
        };
        database.AfterExecuteSQL = [this](TQVXQuery*) { Log.push_back("after SQL"); };
    }

    // The base SetUp has to be called explicitly, since this override replaces it. Each list then
    // gets one value with its own text, so the log shows which list a handler was given.
    void SetUp() override {
        StartedEngine::SetUp();
        OldValues.push_back(std::make_unique<TQVXVariant>());
        OldValues.back()->SetAsString("Old");
        NewValues.push_back(std::make_unique<TQVXVariant>());
        NewValues.back()->SetAsString("New");
    }

    TQVXArrayOfTQVXVariant OldValues, NewValues;
    std::vector<std::string> Log;
    bool Veto = false;
};

TEST_P(DatabaseEventTest, WithoutHandlersNothingIsBlocked) {
    auto database = Database("MEMORY");
    TComponent table(nullptr);
    // The component is never connected in this test: the event methods work without an open
    // database.
    EXPECT_NO_THROW(Fire(*database, table));
}

TEST_P(DatabaseEventTest, HandlersSeeTheValuesAndAnAbortBlocksTheChange) {
    auto database = Database("MEMORY");
    Watch(*database);
    TComponent table(nullptr);
    table.SetName("Athletes1");
    Fire(*database, table);
    ASSERT_EQ(Log.size(), 2u);
    // Indexed by the numeric value of the change, so the entries must stay in the order of the
    // enumerators: insert, update, delete, execute SQL.
    const std::vector<std::string> expected = {"before insert Athletes New;",
                                               "before update Athletes Old; New;",
                                               "before delete Athletes Old;", "before SQL"};
    EXPECT_EQ(Log[0], expected[static_cast<size_t>(GetParam().change)]);
    EXPECT_EQ(Log[1].substr(0, 5), "after");

    Log.clear();
    // The handlers installed above are kept; only the flag they read changes. The Before handler
    // now vetoes, and the error carries the name of the firing component, as in "Athletes1: Insert
    // record is blocked by database event".
    Veto = true;
    ExpectDatabaseError([&] { Fire(*database, table); }, "Athletes1: " + GetParam().message);
    EXPECT_EQ(Log.size(), 1u) << "no After event for a blocked change";
}

// The last argument turns each case's name into a part of the test name, so the names must be
// unique and consist only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, DatabaseEventTest,
                         ::testing::Values(EventCase{"Insert", TQVXBlockedChange::InsertRecord,
                                                     "Insert record is blocked by database event"},
                                           EventCase{"Update", TQVXBlockedChange::UpdateRecord,
                                                     "Update record is blocked by database event"},
                                           EventCase{"Delete", TQVXBlockedChange::DeleteRecord,
                                                     "Delete record is blocked by database event"},
                                           EventCase{
                                               "ExecuteSQL", TQVXBlockedChange::ExecuteSQL,
                                               "Execute SQL script is blocked by database event"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

// In a designer a component on a designed owner marks the process as design
// time, and renaming a connected component disconnects it instead of raising.
TEST_F(DatabaseComponentTest, ADesignedComponentDisconnectsWhereARunningOneRefuses) {
    // The mode is process-wide, so it has to be reset however this test ends, or later tests would
    // run as design time. Declared before the form, it is destroyed after it, so the form and its
    // component are still torn down in design mode.
    struct RestoreDesignTime {
        ~RestoreDesignTime() { DesignTimeMode = false; }
    } restore;
    TComponent form(nullptr);
    form.SetDesigning(true);
    auto* database = new TQVXDatabase(&form);
    EXPECT_TRUE(DesignTimeMode.load());
    database->SetDesigning(true);
    database->SetDatabaseName("MEMORY");
    database->SetConnected(true);
    // The component in the misuse test answers this call with an error and keeps its name. Here
    // the connection is dropped and the new name is taken.
    database->SetDatabaseName("TEMP");
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->DatabaseName(), "TEMP");
}

}  // namespace
}  // namespace qvx::testing
