#include "engine/disk/raw_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qvx {
namespace {

int64_t NaivePrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t n) {
    int64_t i = 0;
    while (i < n && a[static_cast<size_t>(i)] == b[static_cast<size_t>(i)]) ++i;
    return i;
}

int64_t NaiveSuffix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t n) {
    int64_t i = 0;
    while (i < n && a[static_cast<size_t>(n - 1 - i)] == b[static_cast<size_t>(n - 1 - i)]) ++i;
    return i;
}

// Common starts and ends agree with a byte-by-byte reference for differences
// on and around every step the comparison takes (8, 64 and 512 bytes), for
// lengths that are and are not multiples of those steps.
TEST(RawBytes, CommonPrefixAndSuffixMatchAByteByByteCount) {
    const int64_t lengths[] = {0, 1, 7, 8, 63, 64, 65, 511, 512, 513, 1000, 4096};
    const int64_t spots[] = {0, 1, 7, 8, 9, 63, 64, 65, 511, 512, 513, 999, 4032, 4095};
    for (const int64_t n : lengths) {
        std::vector<uint8_t> a(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + 7);
        // Equal throughout.
        EXPECT_EQ(CommonPrefixLength(a.data(), a.data(), n), n) << n;
        EXPECT_EQ(CommonSuffixLength(a.data(), a.data(), n), n) << n;
        for (const int64_t first : spots) {
            for (const int64_t last : spots) {
                if (first >= n || last >= n || last < first) continue;
                std::vector<uint8_t> b = a;
                b[static_cast<size_t>(first)] ^= 0x40;
                b[static_cast<size_t>(last)] ^= 0x01;
                SCOPED_TRACE(::testing::Message() << "n=" << n << " first=" << first << " last=" << last);
                EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), n), NaivePrefix(a, b, n));
                EXPECT_EQ(CommonSuffixLength(a.data(), b.data(), n), NaiveSuffix(a, b, n));
            }
        }
    }
}

}  // namespace
}  // namespace qvx
