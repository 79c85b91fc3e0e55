#include "engine/storage/record_manager.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvx {
namespace {

// The smallest engine: only the abstract slots.
class OneSlotRecords : public TQVXBaseRecordManager {
  public:
    void EmptyRecords(int32_t) override { RecordCount = 0; }
    bool InsertRecord(const uint8_t*, TQVXRecordID& id, int32_t) override {
        id = {static_cast<int32_t>(++RecordCount), 0};
        return true;
    }
    bool RecordExists(const TQVXRecordID& id, int32_t) override {
        return id.PageNo >= 1 && id.PageNo <= RecordCount;
    }
    void GetRecord(TQVXNavigationInfo& info) override { info.Result = kNavigationEOF; }
    int64_t GetRecNoOfRecord(const TQVXRecordID& id, int32_t) override { return id.PageNo; }
};

TEST(BaseRecordManager, BaseSlotsAndLock) {
    OneSlotRecords m;
    TQVXRecordID id;
    EXPECT_TRUE(m.InsertRecord(nullptr, id, 1));
    EXPECT_EQ(m.GetRecordCount(), 1);
    EXPECT_FALSE(m.UpdateRecord(nullptr, id, 1));  // engines that cannot update say so
    EXPECT_FALSE(m.DeleteRecord(id, 1));
    EXPECT_EQ(m.Lock.Owner(), &m);

    // Readers share the lock; a writer waits for them.
    m.BeginAccess(false);
    bool entered = false;
    std::thread reader([&] {
        m.BeginAccess(false);
        entered = true;
        m.EndAccess();
    });
    reader.join();
    EXPECT_TRUE(entered);
    m.BeginAccess(true);  // the sole reader upgrades
    EXPECT_EQ(m.Lock.LockState(), -1);
    m.EndAccess();
    m.EndAccess();
    EXPECT_EQ(m.Lock.LockState(), 0);
}

}  // namespace
}  // namespace qvx
