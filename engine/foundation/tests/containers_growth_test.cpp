/*
 * Checks when storage grows and shrinks, first on the bare growth rule and then on an array with
 * real values. The rule works out count, capacity and steps and hands a new capacity to a
 * callback, so the probe can record resizes without owning any storage. Doubled steps carry over
 * from one SetSize call to the next, which is why each test builds its own rule.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/foundation/growable_array.h"

namespace qvx {
namespace {

// Records every storage resize the rule asks for.
struct RuleProbe {
    TQVXGrowthRule<int32_t, int32_t> rule{10, 100};
    std::vector<int32_t> resizes;
    void SetSize(int32_t n) {
        rule.SetSize(n, [this](int32_t c) { resizes.push_back(c); });
    }
};

TEST(GrowthRule, StepDoublesBeforeUseUpToTheMaximum) {
    RuleProbe p;
    // Capacity after each growth: 20 (step 20), 60 (40), 140 (80), then +100 at a time.
    const struct {
        int32_t count, capacity, step;
    } cases[] = {
        {1, 20, 20},   {20, 20, 20},    {21, 60, 40},    {60, 60, 40},
        {61, 140, 80}, {141, 240, 100}, {241, 340, 100},
    };
    for (const auto& c : cases) {
        p.SetSize(c.count);
        EXPECT_EQ(p.rule.Count(), c.count);
        EXPECT_EQ(p.rule.Capacity(), c.capacity) << c.count;
        EXPECT_EQ(p.rule.GrowStep(), c.step) << c.count;
    }
    // Seven calls give five resizes: counts 20 and 60 exactly fill the capacity and must not reach
    // the callback.
    EXPECT_EQ(p.resizes, (std::vector<int32_t>{20, 60, 140, 240, 340}));
}

TEST(GrowthRule, AJumpPastTheStepTakesTheWantedSize) {
    RuleProbe p;
    p.SetSize(1000);
    EXPECT_EQ(p.rule.Capacity(), 1000);
    // The step doubles once, from 10 to 20. Capacity 20 is still below 1000, so the wanted size is
    // used, and the step is not raised to match the jump.
    EXPECT_EQ(p.rule.GrowStep(), 20);
}

TEST(GrowthRule, ShrinksOnlyWhenTheSlackExceedsTheShrinkStep) {
    RuleProbe p;
    for (int32_t n = 1; n <= 140; ++n) p.SetSize(n);
    ASSERT_EQ(p.rule.Capacity(), 140);
    p.resizes.clear();
    p.SetSize(125);  // slack 15 > 10: cut to 125, shrink step 20
    EXPECT_EQ(p.rule.Capacity(), 125);
    EXPECT_EQ(p.rule.ShrinkStep(), 20);
    p.SetSize(110);  // slack 15 does not exceed 20: storage kept
    EXPECT_EQ(p.rule.Capacity(), 125);
    EXPECT_EQ(p.rule.Count(), 110);
    EXPECT_EQ(p.resizes, (std::vector<int32_t>{125}));
}

TEST(GrowthRule, SizeZeroReleasesAndKeepsTheDoubledStep) {
    RuleProbe p;
    p.SetSize(1);
    p.SetSize(21);  // steps 20 then 40
    p.SetSize(0);
    EXPECT_EQ(p.rule.Capacity(), 0);
    EXPECT_EQ(p.rule.Count(), 0);
    p.SetSize(1);  // next growth doubles the current step 40 to 80
    EXPECT_EQ(p.rule.Capacity(), 80);
    EXPECT_EQ(p.resizes, (std::vector<int32_t>{20, 60, 0, 80}));
}

TEST(GrowthRule, AFailedResizeChangesNothing) {
    RuleProbe p;
    p.SetSize(5);
    // Growing to 50 would give step 40 and capacity 60, but the callback throws first. The rule
    // may therefore store its new state only after the callback returns.
    EXPECT_THROW(p.rule.SetSize(50, [](int32_t) { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(p.rule.Count(), 5);
    EXPECT_EQ(p.rule.Capacity(), 20);
    EXPECT_EQ(p.rule.GrowStep(), 20);
    EXPECT_THROW(p.SetSize(-1), ERangeError);
}

TEST(GrowthRule, CapacityOverflowIsAnError) {
    TQVXGrowthRule<int32_t, int32_t> rule(1 << 30, 1 << 30);
    rule.SetSize(INT32_MAX - 5, [](int32_t) {});
    // The wanted count still fits in 32 bits, but capacity INT32_MAX - 5 plus a step of 2^30 does
    // not, so the growth sum raises the error.
    EXPECT_THROW(rule.SetSize(INT32_MAX - 4, [](int32_t) {}), EIntOverflow);
    EXPECT_EQ(rule.Count(), INT32_MAX - 5);
}

TEST(GrowableArray, KeepsValuesAcrossGrowthAndShrink) {
    struct Probe : TQVXGrowableArray<int64_t, int64_t, int32_t> {
        Probe() : TQVXGrowableArray(0, 10, 10000) {}
        using TQVXGrowableArray::AppendValue;
    } a;
    for (int64_t i = 0; i < 500; ++i) a.AppendValue(i * 7);
    // By the doubling rule 500 appends lead through 20, 60, 140 and 300 to capacity 620. The slack
    // of 590 then cuts storage to 30, and the first 30 values must survive the move.
    a.SetSize(30);
    EXPECT_EQ(a.Capacity(), 30);
    for (int64_t i = 0; i < 30; ++i) EXPECT_EQ(a[i], i * 7);
}

}  // namespace
}  // namespace qvx
