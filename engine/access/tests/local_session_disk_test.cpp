// Local sessions on a real database file: every session that leaves gives its
// slot in the sessions file back, also while another session keeps the file open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/access/engine_start.h"
#include "engine/access/local_session.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing {
namespace {

class LocalSessionDiskTest : public ::testing::Test {
  protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override { StopEngine(); }

    std::unique_ptr<TQVXLocalSession> Session() {
        auto session = std::make_unique<TQVXLocalSession>();
        session->DatabaseName = "Results";
        session->DatabaseFileName = file_;
        session->PageSize = 4096;
        session->ExtentPageCount = 8;
        session->RandomSearchRetryCount = 10;
        session->MaxSessionCount = 4;
        session->RetryCount = 3;
        session->Delay = 10;
        return session;
    }

    TTempDir dir_;
    std::string file_ = dir_.File("results.qvx");
};

TEST_F(LocalSessionDiskTest, ASessionLeavingWhileAnotherStaysGivesItsSlotBack) {
    Session()->CreateDatabase();
    auto staying = Session();
    staying->SetConnected(true);
    // More rounds than the file has slots: a slot kept by a session that left
    // would refuse a later connection.
    for (int round = 0; round < 10; ++round) {
        auto visiting = Session();
        ASSERT_NO_THROW(visiting->SetConnected(true)) << "round " << round;
        EXPECT_NE(visiting->SessionID, staying->SessionID);
        ASSERT_NO_THROW(visiting->SetConnected(false)) << "round " << round;
        EXPECT_EQ(visiting->SessionID, -1);
    }
    staying->SetConnected(false);
}

}  // namespace
}  // namespace qvx::testing
