// The cursor's table locks by mode on a disk table: two sessions of one file
// take and release "S", "IRW" and "RW" through their cursors and see each
// other's locks; inside a transaction the cursor leaves locking to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

using ::testing::HasSubstr;

// Two sessions on one file, each with its own open cursor on table "T": a_ works through first_,
// b_ through second_, so a lock taken by one can be tested from the other.
class DiskModeLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        first_ = ConnectedDiskSession(dir_.File("locks.qvx"));
        second_ = ConnectedDiskSession(dir_.File("locks.qvx"), "", false);
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        // The creating cursor is a temporary, destroyed at the end of this statement, before a_
        // and b_ open the table.
        CursorOn(*first_, "T", TableKind::Disk)->CreateTable(&fields, nullptr, nullptr);
        a_ = Opened(*first_);
        b_ = Opened(*second_);
    }

    static std::unique_ptr<TestCursor> Opened(TQVXLocalSession& session) {
        std::unique_ptr<TestCursor> cursor = CursorOn(session, "T", TableKind::Disk);
        cursor->OpenAndLoad();
        return cursor;
    }

    // Members are destroyed in reverse order: cursors before their sessions, sessions before the
    // engine, the directory last.
    TTempDir dir_;
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> first_;
    std::unique_ptr<TQVXLocalSession> second_;
    std::unique_ptr<TestCursor> a_;
    std::unique_ptr<TestCursor> b_;
};

TEST_F(DiskModeLocksTest, LocksByModeExcludeAnotherSessionUntilReleased) {
    a_->LockTableInSMode(1);
    EXPECT_FALSE(b_->TryLockTableInRWMode()) << "a write waits for the read";
    EXPECT_TRUE(b_->TryLockTableInIRWMode()) << "an edit may begin beside a read";
    // With IRW given back, only a_'s S lock can refuse the RW request below.
    EXPECT_TRUE(b_->TryUnlockTableInIRWMode());
    std::string message;
    // The number passed in comes back as the raised error's code, so 777 and 778 tell the two
    // failing calls apart.
    EXPECT_EQ(EngineErrorOf([&] { b_->LockTableInRWMode(777); }, &message), 777);
    EXPECT_THAT(message, HasSubstr("Error - cannot lock table in 'RW' mode, table name = 'T', "
                                   "SessionID = " +
                                   std::to_string(b_->SessionID())));
    a_->UnlockTableInSMode(1);

    // Fatal on failure, since the refusals below mean nothing unless b_ holds RW.
    ASSERT_TRUE(b_->TryLockTableInRWMode());
    EXPECT_FALSE(a_->TryLockTableInSMode());
    EXPECT_FALSE(a_->TryLockTableInIRWMode());
    EXPECT_TRUE(b_->TryUnlockTableInRWMode());
    EXPECT_FALSE(b_->TryUnlockTableInRWMode()) << "nothing held any more";
    // The Try form answers false when nothing is held; this form raises instead.
    EXPECT_EQ(EngineErrorOf([&] { b_->UnlockTableInRWMode(778); }, &message), 778);
    EXPECT_THAT(message, HasSubstr("Error - cannot unlock table in 'RW' mode"));
    EXPECT_TRUE(a_->TryLockTableInSMode());
    EXPECT_TRUE(a_->TryUnlockTableInSMode());
}

TEST_F(DiskModeLocksTest, InsideATransactionTheCursorTakesNoLockOfItsOwn) {
    first_->StartTransaction();
    EXPECT_TRUE(a_->TryLockTableInSMode());
    EXPECT_NO_THROW(a_->LockTableInSMode(1));
    // Ends the transaction before b_ probes, so a refusal there would point to a lock a_ kept from
    // its two unreleased S calls.
    first_->Rollback();
    // Neither call above left a read lock behind.
    EXPECT_TRUE(b_->TryLockTableInRWMode());
    EXPECT_TRUE(b_->TryUnlockTableInRWMode());
}

}  // namespace
}  // namespace qvx::testing
