#include "platform/os/secret.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx {
namespace {

std::string Text(const SecretBuffer& secret) { return std::string(secret.view()); }

// Growing keeps the bytes and adds zeros, from an empty buffer too (which
// holds no storage yet); shrinking keeps the front.
TEST(SecretBuffer, ResizeKeepsTheFrontAndFillsWithZeros) {
    SecretBuffer empty;
    empty.resize(3);
    EXPECT_EQ(Text(empty), std::string(3, '\0'));
    SecretBuffer secret("key");
    secret.resize(5);
    EXPECT_EQ(Text(secret), std::string("key\0\0", 5));
    secret.resize(2);
    EXPECT_EQ(Text(secret), "ke");
    secret.resize(0);
    EXPECT_TRUE(secret.empty());
    secret.resize(40);  // past the capacity it had
    EXPECT_EQ(Text(secret), std::string(40, '\0'));
}

}  // namespace
}  // namespace qvx
