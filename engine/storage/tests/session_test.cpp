/*
 * Checks what the session base class does itself: the cache of drawn sequence values, the errors
 * of unsupported operations, and the wiping of passwords, keys and cipher settings. The wipe tests
 * first fill both sets of crypto settings, the session's own and those in its connection
 * parameters, then wipe them by call or by destruction and inspect what is left.
 */
#include "engine/storage/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/foundation/exception.h"
#include "engine/storage/tests/session_test_double.h"

namespace qvx {
namespace {

using testing::TestSession;

// Sets values that differ from the wiped state, so that a setting left out by the wipe is noticed.
// The two init vectors get different bytes, and the connection text contains the password as well.
void FillSecrets(TQVXBaseSession& s, const std::string& password) {
    s.CryptoInfo.SetPassword(password);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.CryptoInfo.SetKey(key, sizeof key);
    std::memset(s.CryptoInfo.InitVector, 0xAB, sizeof s.CryptoInfo.InitVector);
    s.CryptoInfo.CryptoAlgorithm = craBlowfish;
    s.CryptoInfo.CryptoMode = acmCBC;
    s.CryptoInfo.UseInitVector = true;
    s.ConnectParams.CryptoInfo.SetPassword(password);
    std::memset(s.ConnectParams.CryptoInfo.InitVector, 0xCD,
                sizeof s.ConnectParams.CryptoInfo.InitVector);
    s.ConnectParams.CryptoInfo.CryptoAlgorithm = craRijndael_256;
    s.ConnectParams.Text = "connection " + password;
}

// An empty range counts as zero.
bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(Session, CreatedWithoutIDAndNamedObjects) {
    TestSession s;
    EXPECT_EQ(s.SessionID, -1);
    EXPECT_TRUE(s.NamedObjects.empty());
}

TEST(Session, SequenceValuesAreCachedByExactName) {
    TestSession s;
    EXPECT_EQ(s.FindSequenceValue("Seq"), nullptr);
    s.SetSequenceValue("Seq", 5);
    // A second value under the same name replaces the first, so the list still has one entry.
    s.SetSequenceValue("Seq", 9);
    ASSERT_EQ(s.NamedObjects.size(), 1u);
    ASSERT_NE(s.FindSequenceValue("Seq"), nullptr);
    EXPECT_EQ(s.FindSequenceValue("Seq")->Value, 9);
    EXPECT_EQ(s.FindSequenceValue("SEQ"), nullptr);
    s.SetSequenceValue("SEQ", -1);
    EXPECT_EQ(s.NamedObjects.size(), 2u);
    EXPECT_EQ(s.FindSequenceValue("Seq")->Value, 9);
    EXPECT_EQ(s.FindSequenceValue("SEQ")->Value, -1);
    // A named object of another kind is not a sequence value.
    s.NamedObjects.insert(s.NamedObjects.begin(), std::make_unique<TQVXSessionNamedObject>("X"));
    // The name is found in the list, but the entry has the plain base type, so the lookup has to
    // check the kind as well as the name.
    EXPECT_EQ(s.FindSequenceValue("X"), nullptr);
}

TEST(Session, UnsupportedOperationsRaiseTheirOwnCodes) {
    TestSession s;
    const std::pair<std::function<void()>, int32_t> cases[] = {
        {[&] { s.CreateDatabase(); }, 10888},
        {[&] { s.ReservedOperation(); }, 10889},
        {[&] { s.ReservedOperation("x"); }, 10890},
    };
    for (const auto& [call, code] : cases) {
        try {
            call();
            ADD_FAILURE() << code;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, code);
            EXPECT_EQ(e.Message(),
                      "Error - operation is not supported - Native error: " + std::to_string(code));
        }
    }
    // These calls do nothing in the base class, and an exception from one of them would fail the
    // test.
    s.NoOperation(1, 2);
    s.NoOperation();
    s.RemoveSessionLocks();
    s.ClearPageCache();
}

TEST(Session, WipingClearsPasswordsKeysAndSettingsButNoOtherString) {
    const std::string password = "Velkaro-secret";
    // Compared at the end: wiping the session must leave the caller's own string as it was.
    const std::string copy = password;
    TestSession s;
    FillSecrets(s, password);
    s.WipeSecrets();
    for (const TQVXCryptoInfo* info : {&s.CryptoInfo, &s.ConnectParams.CryptoInfo}) {
        EXPECT_TRUE(info->Password.empty());
        // The key buffer keeps its full length and is only overwritten; KeySize is what returns to
        // 0.
        EXPECT_EQ(info->Key.size(), static_cast<size_t>(kCryptoKeyBytes));
        EXPECT_TRUE(AllZero(info->Key.data(), info->Key.size()));
        EXPECT_EQ(info->KeySize, 0);
        EXPECT_TRUE(AllZero(info->InitVector, sizeof info->InitVector));
        EXPECT_EQ(info->CryptoAlgorithm, craNone);
        EXPECT_EQ(info->CryptoMode, acmCTS);
        EXPECT_FALSE(info->UseInitVector);
    }
    EXPECT_TRUE(s.ConnectParams.Text.empty());
    EXPECT_EQ(password, copy);
}

TEST(Session, DestroyingASessionWipesItsSettings) {
    // The session is built in a local array, so its bytes can still be looked at once the
    // destructor has run. The array needs the alignment of the class for placement new.
    alignas(TestSession) unsigned char storage[sizeof(TestSession)];
    auto* s = new (storage) TestSession(3);
    FillSecrets(*s, "pw");
    const auto* bytes = reinterpret_cast<const uint8_t*>(storage);
    // Offsets are taken while the object lives, as its members may not be named after destruction.
    const size_t iv1 = reinterpret_cast<const uint8_t*>(s->CryptoInfo.InitVector) - bytes;
    const size_t iv2 =
        reinterpret_cast<const uint8_t*>(s->ConnectParams.CryptoInfo.InitVector) - bytes;
    const size_t algorithm = &s->CryptoInfo.CryptoAlgorithm - bytes;
    // Shows that the vector was filled before; otherwise the zero checks below would prove
    // nothing.
    ASSERT_FALSE(AllZero(bytes + iv1, kCryptoInitVectorBytes));
    // An object made by placement new is destroyed by an explicit call, and there is no memory to
    // free.
    s->~TestSession();
    // The object's own bytes, read after its destruction, hold no settings.
    EXPECT_TRUE(AllZero(bytes + iv1, kCryptoInitVectorBytes));
    EXPECT_TRUE(AllZero(bytes + iv2, kCryptoInitVectorBytes));
    EXPECT_EQ(bytes[algorithm], 0);
}

}  // namespace
}  // namespace qvx
