// Sessions: names and their errors, activation and the default session,
// automatic session names on one owner, temporary database components for
// datasets, nested locking, and what becomes of a freed session's components.
#include <gtest/gtest.h>

#include "engine/access/tests/component_test_support.h"

namespace qvx::testing {
namespace {

using SessionComponentTest = StartedEngine;

// Checks the session components that sit above the local sessions: their names in the Sessions()
// list, activation with a manager of their own, locking, and the database and dataset components
// attached to them. Names are looked up without regard to case, and an empty name means Default().
// A session needs a name before it can be activated or locked, and activating it activates the
// default session first. Databases link to a session by its name; opening one through the session
// finds a component or makes a temporary one, which the session owns and frees.
constexpr const char* kActive = "Cannot perform this operation on an active session";

TEST_F(SessionComponentTest, NamesAreUniqueWhateverTheCaseAndFixedWhileActive) {
    TQVXSession session(nullptr);
    EXPECT_FALSE(session.IsDefault());
    EXPECT_TRUE(Default().IsDefault());
    ExpectDatabaseError([&] { session.SetSessionName("default"); },
                        "Duplicate session name 'default'");
    session.SetSessionName("Meet");
    EXPECT_EQ(Sessions().FindSession("MEET"), &session);
    EXPECT_EQ(Sessions().FindSession(""), &Default());
    EXPECT_EQ(Sessions().FindSession("Nowhere"), nullptr);
    const EQVXException error = ExpectEngineError([] { Sessions().GetSession("Nowhere"); }, 20002);
    EXPECT_STREQ(error.what(), "Invalid session name 'Nowhere' - Native error: 20002");

    session.SetActive(true);
    ExpectDatabaseError([&] { session.SetSessionName("Other"); }, kActive);
    ExpectDatabaseError([&] { session.SetAutoSessionName(true); }, kActive);
    EXPECT_EQ(session.SessionName(), "Meet");
}

TEST_F(SessionComponentTest, ActivatingNeedsANameAndActivatesTheDefaultSessionFirst) {
    TQVXSession session(nullptr);
    int startups = 0;
    session.OnStartup = [&](TComponent*) { ++startups; };
    ExpectDatabaseError([&] { session.SetActive(true); }, "Session name missing");
    EXPECT_FALSE(session.Active());
    session.SetSessionName("Meet");
    session.SetActive(true);
    // The handler belongs to this session alone. The event comes before the name check, so the
    // refused activation counts as well: one for the refusal and one for the success.
    EXPECT_EQ(startups, 2);
    EXPECT_TRUE(Default().Active());
    EXPECT_NE(session.Manager(), Default().Manager());
    EXPECT_EQ(CurrentSessionManager(), session.Manager());
    EXPECT_EQ(Default().Manager(), &EngineSessionManager());

    // Deactivating hands the current manager back to the default session's; once that session is
    // inactive too there is none, and asking for the engine's manager raises 20007.
    session.SetActive(false);
    EXPECT_EQ(CurrentSessionManager(), Default().Manager()) << "the default manager again";
    Default().SetActive(false);
    EXPECT_EQ(CurrentSessionManager(), nullptr);
    ExpectEngineError([] { EngineSessionManager(); }, 20007);
}

TEST_F(SessionComponentTest, DeactivatingFreesTemporaryComponentsAndDisconnectsTheOthers) {
    TQVXDatabase placed(nullptr);
    placed.SetDatabaseName("MEMORY");
    placed.SetConnected(true);
    TQVXDatabase* temporary = Default().OpenDatabase("TEMP", nullptr);
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->IsTemporary);
    EXPECT_EQ(temporary->Owner(), &Default());
    EXPECT_EQ(Default().Databases().size(), 2u);

    // The temporary component is freed here, so its pointer must not be used afterwards. The
    // placed one is not owned by the session and is merely disconnected; it stays in the list.
    Default().SetActive(false);
    EXPECT_FALSE(placed.Connected());
    EXPECT_EQ(Default().Databases(), (std::vector<TQVXDatabase*>{&placed}));
    EXPECT_EQ(Default().ComponentCount(), 0);
}

TEST_F(SessionComponentTest, OpenDatabaseFindsOrMakesAComponentAndCloseDatabaseGivesItBack) {
    TQVXDatabase* temporary = Default().OpenDatabase("MEMORY", nullptr);
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->Connected());
    EXPECT_EQ(temporary->DatabaseFileName(), "");
    EXPECT_EQ(Default().OpenDatabase("memory", nullptr), temporary) << "found by name";
    EXPECT_EQ(temporary->UseCount(), 2);
    Default().CloseDatabase(temporary);
    Default().CloseDatabase(temporary);
    EXPECT_TRUE(temporary->Connected()) << "KeepConnections was on when it was made";

    // A temporary component takes over KeepConnections when it is made, so the change reaches only
    // the next one. With it off, the last CloseDatabase frees the component, and the pointer is
    // dead from then on.
    Default().KeepConnections = false;
    TQVXDatabase* other = Default().OpenDatabase("TEMP", nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->KeepConnection());
    Default().CloseDatabase(other);
    EXPECT_EQ(Default().FindDatabase("TEMP"), nullptr) << "freed once unused";

    // A placed component without KeepConnection is disconnected, not freed.
    TQVXDatabase placed(nullptr);
    placed.SetDatabaseName("Placed");
    placed.SetDatabaseFileName("");
    placed.SetKeepConnection(false);
    EXPECT_EQ(Default().OpenDatabase("placed", nullptr), nullptr)
        << "a disk database with no file cannot connect";
}

TEST_F(SessionComponentTest, OpenDatabaseLeavesNoComponentForADatabaseThatCannotOpen) {
    FakeDiskDatabase::Files()["/DATA/LOCKED.QVX"] = "other password";
    TQVXDatabase placed(nullptr);
    placed.SetDatabaseName("Locked");
    placed.SetDatabaseFileName("/data/locked.qvx");
    EXPECT_EQ(Default().OpenDatabase("Locked", nullptr), nullptr)
        << "the fake's file does not exist on disk";
    // No component bears this name, so there is nothing placed to fall back on. Whatever was made
    // for the attempt must be gone when the open fails, while the placed component, which existed
    // before, stays.
    EXPECT_EQ(Default().OpenDatabase("Results", nullptr), nullptr);
    EXPECT_EQ(Default().Databases(), (std::vector<TQVXDatabase*>{&placed}));
    EXPECT_EQ(Default().ComponentCount(), 0);
}

TEST_F(SessionComponentTest, AHandleSharedComponentOfTheOwnerWins) {
    TQVXDatabase theirs(nullptr);
    theirs.HandleShared = true;
    theirs.SetDatabaseName("MEMORY");
    TComponent form(nullptr);
    auto* mine = new TQVXDatabase(&form);
    mine->HandleShared = true;
    mine->SetDatabaseName("MEMORY");
    // Both components bear one name, so the owner passed in decides. With the form it is the
    // form's own component; an owner that has none of that name gets the other.
    EXPECT_EQ(Default().DoFindDatabase("memory", &form), mine);
    EXPECT_EQ(Default().DoFindDatabase("memory", nullptr), &theirs);
    EXPECT_EQ(Default().DoFindDatabase("memory", &Default()), &theirs) << "falls back to the name";
    EXPECT_EQ(Default().FindSharedSession("MEMORY"), nullptr) << "none connected";
    mine->SetConnected(true);
    EXPECT_EQ(Default().FindSharedSession("memory"), mine->LocalSession());
}

TEST_F(SessionComponentTest, AutomaticNamesTakeTheLowestFreeNumber) {
    TComponent form(nullptr), other(nullptr);
    auto* first = new TQVXSession(&form);
    first->SetName("Session1");
    first->SetAutoSessionName(true);
    // Numbers count from 0 but the name shows one more: component Session1 with number 0 becomes
    // Session1_1.
    EXPECT_EQ(first->AutoSessionNumber(), 0);
    EXPECT_EQ(first->SessionName(), "Session1_1");
    ExpectDatabaseError([&] { first->SetSessionName("Mine"); },
                        "Cannot modify SessionName while AutoSessionName is enabled");
    first->SetName("Meet");
    EXPECT_EQ(first->SessionName(), "Meet_1") << "renaming the component renames the session";

    auto* second = new TQVXSession(&other);
    second->SetName("Session2");
    second->SetAutoSessionName(true);
    EXPECT_EQ(second->AutoSessionNumber(), 1);
    // Number 0 is free for others from here on, although first still reports it. The other session
    // keeps 1 until its automatic naming is switched off and on, and then gets the lowest free
    // number, 0.
    first->SetAutoSessionName(false);
    EXPECT_EQ(first->AutoSessionNumber(), 0) << "the number is kept, but free again";
    second->SetAutoSessionName(false);
    second->SetAutoSessionName(true);
    EXPECT_EQ(second->AutoSessionNumber(), 0);
}

TEST_F(SessionComponentTest, OneOwnerHoldsAtMostOneAutomaticallyNamedSession) {
    TComponent form(nullptr);
    auto* first = new TQVXSession(&form);
    first->SetName("Session1");
    auto* second = new TQVXSession(&form);
    second->SetName("Session2");
    ExpectDatabaseError(
        [&] { first->SetAutoSessionName(true); },
        "Cannot enable AutoSessionName property with more than one session on a form or "
        "data-module");
    delete second;
    first->SetAutoSessionName(true);
    // The constructor itself raises, so the half-made session must be taken out of both the form
    // and the list again. That leaves one component on the form and two sessions in all, the
    // default one and Session1.
    ExpectDatabaseError([&] { new TQVXSession(&form); },
                        "Cannot add a session to the form or data-module while session "
                        "'Session1' has AutoSessionName enabled");
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(Sessions().Count(), 2);
}

TEST_F(SessionComponentTest, AnAutomaticallyNamedSessionNamesItsOwnersComponents) {
    TComponent form(nullptr);
    auto* database = new TQVXDatabase(&form);
    auto* dataSet = new LinkedDataSet(&form);
    auto* session = new TQVXSession(&form);
    session->SetName("Session1");
    // Switching this on also names the components already on the form: the database leaves the
    // default session's list and joins this one's.
    session->SetAutoSessionName(true);
    EXPECT_EQ(dataSet->SessionName(), "Session1_1");
    EXPECT_EQ(database->SessionName(), "Session1_1");
    EXPECT_EQ(database->Session(), session);
    EXPECT_EQ(session->Databases(), (std::vector<TQVXDatabase*>{database}));
    EXPECT_TRUE(Default().Databases().empty());

    // A component that joins the owner later gets the session too.
    TQVXDatabase* moved = new TQVXDatabase(nullptr);
    // Insertion is what triggers the change, since the component had no owner before and the
    // automatic name is given by owner. The form also frees it from now on.
    form.InsertComponent(moved);
    EXPECT_EQ(moved->Session(), session);
    EXPECT_EQ(moved->SessionName(), "Session1_1");
    EXPECT_TRUE(Default().Databases().empty());
    LinkedDataSet* joining = new LinkedDataSet(nullptr);
    form.InsertComponent(joining);
    EXPECT_EQ(joining->SessionName(), "Session1_1");
}

TEST_F(SessionComponentTest, LockingNestsAndActivates) {
    TQVXSession session(nullptr);
    session.SetSessionName("Meet");
    // The session has not been activated, so the lock has to do that. Locks nest by a count, and
    // it takes as many unlocks as locks to bring it back to 0.
    session.LockSession();
    EXPECT_TRUE(session.Active());
    session.LockSession();
    EXPECT_EQ(session.LockCount(), 2);
    session.UnlockSession();
    session.UnlockSession();
    EXPECT_EQ(session.LockCount(), 0);
    EXPECT_TRUE(Sessions().SessionLock().try_lock()) << "the lock was left";
    Sessions().SessionLock().unlock();

    TQVXSession unnamed(nullptr);
    ExpectDatabaseError([&] { unnamed.LockSession(); }, "Session name missing");
    // Activation fails inside LockSession, so the call must not leave the count raised behind the
    // error.
    EXPECT_EQ(unnamed.LockCount(), 0);
}

TEST_F(SessionComponentTest, AFreedSessionHandsItsComponentsToTheDefaultSession) {
    auto session = std::make_unique<TQVXSession>(nullptr);
    session->SetSessionName("Meet");
    TQVXDatabase database(nullptr);
    database.SetSessionName("meet");
    database.SetDatabaseName("MEMORY");
    database.SetConnected(true);
    EXPECT_EQ(database.Session(), session.get());
    EXPECT_EQ(database.LocalSession()->DatabaseData, EngineDatabases().MemoryDatabase());

    // The session's end disconnects the database and clears its session name, which links it to
    // the default session. The component stays usable and can connect again there.
    session.reset();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.Session(), &Default());
    EXPECT_EQ(database.SessionName(), "");
    database.SetConnected(true);
    EXPECT_TRUE(database.Connected());
}

TEST_F(SessionComponentTest, ADatabaseJoinsTheSessionItNamesWhenItConnects) {
    TQVXSession session(nullptr);
    session.SetSessionName("Meet");
    TComponent form(nullptr);
    auto* database = new TQVXDatabase(&form);
    form.BeginLoading();
    database->SetSessionName("Meet");
    database->SetDatabaseName("TEMP");
    database->SetConnected(true);
    EXPECT_EQ(database->Session(), &Default()) << "linked when loaded";
    // While loading, the name is stored but not yet resolved, so the database is still with the
    // default session. The end of loading links it to the session it names, and its connection
    // activates that session.
    form.EndLoading();
    EXPECT_EQ(database->Session(), &session);
    EXPECT_TRUE(database->Connected());
    EXPECT_TRUE(session.Active());
    EXPECT_EQ(session.Databases(), (std::vector<TQVXDatabase*>{database}));
}

}  // namespace
}  // namespace qvx::testing

namespace qvx::testing {
namespace {

TEST_F(SessionComponentTest, AStreamedActivationHappensWhenLoadedAndItsFailureSurfaces) {
    TComponent form(nullptr);
    auto* named = new TQVXSession(&form);
    named->SetName("Named");
    auto* unnamed = new TQVXSession(&form);
    unnamed->SetName("Unnamed");
    form.BeginLoading();
    named->SetSessionName("Meet");
    named->SetActive(true);
    unnamed->SetActive(true);
    EXPECT_FALSE(named->Active()) << "held until loaded";
    // Both activations were held, so the missing name shows only now, and the error passes out of
    // EndLoading. It does not undo the activation of the session that has a name.
    ExpectDatabaseError([&] { form.EndLoading(); }, "Session name missing");
    EXPECT_TRUE(named->Active());
    EXPECT_FALSE(unnamed->Active());
}

}  // namespace
}  // namespace qvx::testing
