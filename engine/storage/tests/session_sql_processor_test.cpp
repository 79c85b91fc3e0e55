/*
 * Checks when a SQL processor binds its parameters again: only if the text is not to be parsed
 * anew and the parameters differ from those of the last execution. A subclass counts the calls of
 * the virtual RebindParams, and the tests compare that count around Execute. Each execution leaves
 * its parameters behind as the basis for the next comparison, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include "engine/foundation/tests/crc_collision_support.h"
#include "engine/storage/sql_processor.h"

namespace qvx {
namespace {

class TestProcessor : public TQVXSQLProcessor {
  public:
    TestProcessor() : TQVXSQLProcessor(nullptr) {}
    // Counts the call and then passes it on, so the base class still does its real work.
    void RebindParams() override {
        ++rebinds;
        TQVXSQLProcessor::RebindParams();
    }
    int rebinds = 0;
};

TEST(SQLProcessor, RebindsOnlyWhenParameterValuesChangeAfterParsing) {
    TestProcessor p;
    EXPECT_TRUE(p.ParseNeeded);
    EXPECT_FALSE(p.ParamsChanged);
    EXPECT_EQ(p.Params->GetCount(), 0);
    // A leftover value, so that the reset to 0 by ExecSQL shows.
    p.RowsAffected = 5;
    p.ExecSQL();
    EXPECT_EQ(p.RowsAffected, 0);
    EXPECT_EQ(p.rebinds, 0);

    TQVXSQLParam& param = p.Params->AddParam();
    param.SetName("Id");
    param.SetAsInteger(1);
    p.ParseNeeded = false;
    struct Step {
        bool parseNeeded;
        int32_t value;
        bool rebinds;
    } steps[] = {
        {false, 1, true},   // first values since the empty list
        {false, 1, false},  // unchanged
        {false, 2, true},   // changed
        {true, 3, false},   // the text is parsed again: no rebind
        {false, 3, false},  // the hash of 3 was kept
    };
    // The steps build on one another: each is compared with the values left by the one before, so
    // they cannot be reordered.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        param.SetAsInteger(step.value);
        p.ParseNeeded = step.parseNeeded;
        const int before = p.rebinds;
        p.Execute();
        EXPECT_EQ(p.rebinds - before, step.rebinds ? 1 : 0);
        EXPECT_EQ(p.ParamsChanged, step.rebinds);
        // The hash is updated in every step, also in the one that parses and does not rebind; this
        // is why the last step finds 3 unchanged.
        EXPECT_EQ(p.ParamsHash, static_cast<int32_t>(p.Params->GetHash()));
    }
    p.SetSQL("SELECT * FROM Results");
    EXPECT_EQ(p.SQL, "SELECT * FROM Results");
    p.SetSQL(nullptr);
    EXPECT_EQ(p.SQL, "");
}

TEST(SQLProcessor, RebindsWhenNewValuesHashLikeTheOldOnes) {
    // Deciding by the hash alone kept the old values bound.
    const auto [a, b] = testing::CrcCollidingTexts();
    TestProcessor p;
    TQVXSQLParam& param = p.Params->AddParam();
    param.SetName("Name");
    param.SetAsString(a);
    // ParseNeeded is still true here, so this run only records the first text and does not rebind.
    p.Execute();
    p.ParseNeeded = false;
    param.SetAsString(b);
    // The premise of the test: both texts give the same hash, so only a comparison of the values
    // can tell them apart.
    ASSERT_EQ(static_cast<int32_t>(p.Params->GetHash()), p.ParamsHash);
    p.Execute();
    EXPECT_EQ(p.rebinds, 1);
    EXPECT_TRUE(p.ParamsChanged);
    p.Execute();
    EXPECT_EQ(p.rebinds, 1);
    // Another name with the same value is another parameter.
    param.SetName("Other");
    p.Execute();
    EXPECT_EQ(p.rebinds, 2);
}

}  // namespace
}  // namespace qvx
