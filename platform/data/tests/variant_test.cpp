// The platform's variant: conversions between its kinds, with the platform's
// refusal text, and variant arrays.
#include <gtest/gtest.h>

#include "platform/data/variant.h"

namespace qvx {
namespace {

TEST(Variant, ConversionsBetweenKinds) {
    EXPECT_EQ(Variant(int32_t{42}).AsString(), "42");
    // Blanks around a number are skipped, though text behind it is refused, as "12x" below shows.
    EXPECT_EQ(Variant("  17 ").AsInteger(), 17);
    EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // halves to even
    EXPECT_EQ(Variant(3.5).AsInt64(), 4);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant("true").AsBoolean(), true);
    EXPECT_EQ(Variant("FALSE").AsBoolean(), false);
    EXPECT_EQ(Variant(0.1).AsString(), "0.1");
    EXPECT_EQ(Variant("1.25").AsDouble(), 1.25);
    EXPECT_EQ(Variant(TCurrency::FromText("12.3456")).AsString(), "12.3456");
    EXPECT_EQ(Variant::OfDate(EncodeDate(2004, 8, 13)).AsString(), "2004-08-13");
    EXPECT_EQ(Variant("2004-08-13").AsDateTime(), EncodeDate(2004, 8, 13));
    EXPECT_EQ(Variant(u"\u00e9t\u00e9").AsString(), "\xe9t\xe9");
    EXPECT_EQ(Variant("\xe9").AsWideString(), u"\u00e9");
    // 2 to the power of 40 converts to a 64-bit integer but does not fit 32 bits, so this is a
    // range error and not a variant error.
    EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), ERangeError);
}

TEST(Variant, NullAndTextThatIsNoNumberAreRefused) {
    try {
        Variant::Null().AsInteger();
        // Reached only when nothing was thrown; without it a silent conversion would pass the
        // test.
        FAIL();
    } catch (const EVariantError& e) {
        // The text names Int64 although AsInteger was called, because AsInteger converts through
        // AsInt64.
        EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Int64)");
    }
    EXPECT_THROW(Variant("12x").AsInteger(), EVariantError);
    EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantError);
    EXPECT_THROW(Variant().AsString(), EVariantError);
    // VarToStr is the lenient way: it turns Null and an unassigned variant into empty text, where
    // AsString throws.
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_EQ(VarToStr(Variant()), "");
}

TEST(Variant, ArraysCompareByElements) {
    Variant a = VarArrayOf({1, "x", Variant::Null()});
    EXPECT_TRUE(a.IsArray());
    // Two Null elements count as equal here.
    EXPECT_EQ(a, VarArrayOf({1, "x", Variant::Null()}));
    EXPECT_FALSE(a == VarArrayOf({1, "y", Variant::Null()}));
    EXPECT_FALSE(Variant(int32_t{1}) == Variant(int64_t{1}));  // kinds differ
    EXPECT_EQ(VarToDebugText(a), "[1, x, Null]");
}

}  // namespace
}  // namespace qvx
