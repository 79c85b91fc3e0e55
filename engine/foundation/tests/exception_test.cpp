/*
 * Checks that the exception text is the formatted message followed by the native error code, and
 * that the code is also kept as a number.
 */
#include "engine/foundation/exception.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(EQVXException, MessageCarriesTheNativeErrorCode) {
    // The code is padded with zeros to five digits, so 7 gives 00007, while the six digits of
    // 111197 appear in full. Arguments that don't fit the format, by type or by count, don't fail:
    // the raw format text is kept and a notice is appended.
    struct Case {
        EQVXException e;
        int32_t code;
        std::string message;
    } cases[] = {
        {EQVXException::CreateFmt(2011,
                                  "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
                                  "X", 1, 5),
         2011, "'NULL' expected (for NOT NULL), but 'X' found at line 1, column 5 - Native error: 02011"},
        {EQVXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", int64_t{1000}), 30004,
         "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004"},
        {EQVXException::CreateFmt(30110, "%d", "text"), 30110,
         "%d Arguments are invalid! - Native error: 30110"},
        {EQVXException::CreateFmt(30111, "%s and %s", "one"), 30111,
         "%s and %s Arguments are invalid! - Native error: 30111"},
        {EQVXException(111197, "Big"), 111197, "Big - Native error: 111197"},
        {EQVXException(7, "Small"), 7, "Small - Native error: 00007"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.e.NativeError);
        EXPECT_EQ(c.message, c.e.what());
    }
}

TEST(EQVXException, WrappedErrorKeepsBothCodesInnerFirst) {
    EQVXException inner(30002, "Invalid pointer");
    // inner.what() already ends in its own code, so the outer suffix lands after it. NativeError
    // holds just the outer code.
    EQVXException outer = EQVXException::CreateFmt(30014, "ReallocMem error: %s", inner.what());
    EXPECT_EQ("ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014",
              outer.Message());
    EXPECT_EQ(30014, outer.NativeError);
}

}  // namespace
}  // namespace qvx
