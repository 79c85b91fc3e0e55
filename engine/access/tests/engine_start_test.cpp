// Engine start and stop: the objects made at start, the pair called twice,
// what a stop frees (sessions, their temporary components, databases still
// open) and the version text.
#include <gtest/gtest.h>

#include <clocale>

#include "engine/access/tests/component_test_support.h"
#include "engine/storage/database_data_registry.h"

namespace qvx::testing {
namespace {

// Each test starts the engine itself. TearDown stops it, puts an empty factory in place and clears
// the fake files, so a test that ends early at an ASSERT leaves nothing behind.
class EngineStartTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Stopping comes first, so databases still open are released while their factory and files
        // are still in place.
        StopEngine();
        RegisterDiskDatabaseFactory({});
        FakeDiskDatabase::Files().clear();
    }
};

TEST_F(EngineStartTest, StartMakesTheEngineWideObjectsOnce) {
    // The test begins from a stopped engine whatever ran before it, because the four calls below
    // must fail with 20007.
    StopEngine();
    ExpectEngineError([] { Sessions(); }, 20007);
    ExpectEngineError([] { EngineDataSets(); }, 20007);
    ExpectEngineError([] { TQVXDatabase database(nullptr); }, 20007);
    ExpectEngineError([] { TQVXSession session(nullptr); }, 20007);

    StartEngine();
    EXPECT_TRUE(EngineStarted());
    TQVXSession* defaultSession = Sessions().DefaultSession();
    ASSERT_NE(defaultSession, nullptr);
    EXPECT_EQ(defaultSession->SessionName(), "Default");
    EXPECT_TRUE(defaultSession->IsDefault());
    EXPECT_FALSE(defaultSession->Active());
    EXPECT_EQ(Sessions().Count(), 1);
    EXPECT_NE(EngineDatabases().MemoryDatabase(), nullptr);
    EXPECT_NE(EngineDatabases().TempDatabase(), nullptr);
    EXPECT_EQ(EngineDataSets().Count(), 0);
    EXPECT_NE(GetTableAccessServices().LocalCursors, nullptr);

    TQVXDatabaseData* memory = EngineDatabases().MemoryDatabase();
    StartEngine();
    EXPECT_EQ(Sessions().DefaultSession(), defaultSession) << "a second start does nothing";
    EXPECT_EQ(EngineDatabases().MemoryDatabase(), memory);

    // After the stop EngineDatabases() can still be called and gives null pointers, while
    // Sessions() raises 20007.
    StopEngine();
    StopEngine();
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(EngineDatabases().MemoryDatabase(), nullptr);
    EXPECT_EQ(EngineDatabases().TempDatabase(), nullptr);
    EXPECT_EQ(GetTableAccessServices().LocalCursors, nullptr);
    ExpectEngineError([] { Sessions(); }, 20007);
}

TEST_F(EngineStartTest, TheDatasetListKeepsWhatAddsItself) {
    StartEngine();
    LinkedDataSet first(nullptr), second(nullptr);
    EngineDataSets().Add(&first);
    EngineDataSets().Add(&second);
    // The repeated Add must not store a second entry: the count stays 2, and one Remove takes the
    // dataset off the list entirely.
    EngineDataSets().Add(&first);
    EXPECT_EQ(EngineDataSets().Count(), 2);
    EngineDataSets().Remove(&first);
    EXPECT_FALSE(EngineDataSets().Contains(&first));
    EXPECT_TRUE(EngineDataSets().Contains(&second));
}

// Run under the leak checker: a stop frees every session still listed with
// the components it owns, and releases every database, disk ones included.
TEST_F(EngineStartTest, StopFreesWhatTheProgramLeftAndAComponentOutlivingItIsHarmless) {
    StartEngine();
    RegisterFakeDiskDatabases();
    FakeDiskDatabase::Files()["/DATA/RESULTS.QVX"] = std::string(kDefaultCryptoPassword);

    auto* meet = new TQVXSession(nullptr);  // the session list frees it
    meet->SetSessionName("Meet");
    // Both in-memory databases are left open on purpose, one in the new session and one in the
    // default session.
    ASSERT_NE(meet->OpenDatabase("MEMORY", nullptr), nullptr);
    ASSERT_NE(Sessions().DefaultSession()->OpenDatabase("TEMP", nullptr), nullptr);
    // The unique_ptr owns this component, so the stop may close and detach it, even inside a
    // transaction, but must not delete it.
    auto outliving = std::make_unique<TQVXDatabase>(nullptr);
    outliving->SetDatabaseName("Results");
    outliving->SetDatabaseFileName("/data/results.qvx");
    outliving->SetConnected(true);
    outliving->StartTransaction();
    // MEMORY and TEMP are open too but do not count here.
    ASSERT_EQ(FakeDiskDatabase::Live, 1);

    StopEngine();
    EXPECT_FALSE(outliving->Connected());
    EXPECT_EQ(outliving->Session(), nullptr);
    EXPECT_EQ(FakeDiskDatabase::Live, 0);
    // The destructor runs with no engine and no session, and must cope with that.
    outliving.reset();

    StartEngine();
    EXPECT_EQ(Sessions().Count(), 1);
    TQVXDatabase again(nullptr);
    again.SetDatabaseName("MEMORY");
    again.SetConnected(true);
    EXPECT_TRUE(again.Connected());
}

TEST_F(EngineStartTest, TheVersionTextIgnoresTheLocale) {
    // A null locale just queries. The text is copied because later setlocale calls may overwrite
    // it.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
        // Locales that are not installed are skipped. German and French write a decimal comma, so
        // locale-bound formatting would give "4,90 ".
        if (!std::setlocale(LC_ALL, locale)) continue;
        EXPECT_EQ(CurrentVersionText(), "4.90 ") << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace qvx::testing
