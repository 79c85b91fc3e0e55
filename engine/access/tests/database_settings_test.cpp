// The settings editors of a database component: the setters' clamps, the one
// setter that raises, Assign between editors, the crypto record both ways and
// the session round trip that a connect makes.
#include "engine/access/database_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/access/database_crypto_settings.h"
#include "engine/access/database_held_settings.h"
#include "engine/access/database_settings_session.h"
#include "engine/foundation/exception.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/platform_errors.h"

namespace qvx::testing {
namespace {

// Copies the buffer into an ordinary string, which can be compared and printed and stays valid
// after the buffer changes.
std::string Text(const SecretBuffer& b) {
    return std::string(b.view());
}

TEST(DatabaseSettingsTest, OptionSettersClampAndLockSettersIgnoreOutOfRangeValues) {
    using Setter = void (TQVXOptionsEditor::*)(int32_t);
    using Getter = int32_t (TQVXOptionsEditor::*)() const;
    // Pointers to member functions let one loop drive four setter and getter pairs. A value
    // outside the range moves to the nearer limit: 70000 becomes 65535 and 100 becomes 128 for the
    // page size, while 3 becomes 4 and 1000 becomes 100 for the extent page count. 8192 lies
    // inside and passes unchanged.
    const struct {
        Setter set;
        Getter get;
        int32_t value;
        int32_t expected;
    } cases[] = {
        {&TQVXOptionsEditor::SetPageSize, &TQVXOptionsEditor::PageSize, 100, 128},
        {&TQVXOptionsEditor::SetPageSize, &TQVXOptionsEditor::PageSize, 70000, 65535},
        {&TQVXOptionsEditor::SetPageSize, &TQVXOptionsEditor::PageSize, 8192, 8192},
        {&TQVXOptionsEditor::SetExtentPageCount, &TQVXOptionsEditor::ExtentPageCount, 1000, 100},
        {&TQVXOptionsEditor::SetExtentPageCount, &TQVXOptionsEditor::ExtentPageCount, 3, 4},
        {&TQVXOptionsEditor::SetMaxSessionCount, &TQVXOptionsEditor::MaxSessionCount, -5, 1},
        {&TQVXOptionsEditor::SetMaxSessionCount, &TQVXOptionsEditor::MaxSessionCount, 2000000,
         1000000},
        {&TQVXOptionsEditor::SetRandomSearchRetryCount, &TQVXOptionsEditor::RandomSearchRetryCount,
         0, 1},
        {&TQVXOptionsEditor::SetRandomSearchRetryCount, &TQVXOptionsEditor::RandomSearchRetryCount,
         101, 100},
    };
    for (const auto& c : cases) {
        // A new editor for each row, so the result depends on that row's value alone.
        TQVXOptionsEditor options;
        (options.*c.set)(c.value);
        EXPECT_EQ((options.*c.get)(), c.expected) << c.value;
    }

    TQVXOptionsEditor defaults;
    int32_t values[4];
    // The values come out in the order session count, page size, extent page count, random search
    // retry count. With nothing set, these are the defaults.
    defaults.GetOptions(values[0], values[1], values[2], values[3]);
    EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{367, 4096, 8, 10}));

    TQVXLockParamsEditor lock;
    // Unlike the options, the lock setters do not move a bad value to a limit. They drop it, so 0
    // and -1 leave the defaults of 20000 and 16 in place.
    lock.SetRetryCount(0);
    lock.SetDelay(-1);
    EXPECT_EQ(lock.RetryCount(), 20000);
    EXPECT_EQ(lock.Delay(), 16);
    // One retry and a delay of zero are the smallest accepted values, each just above the one
    // refused before.
    lock.SetRetryCount(1);
    lock.SetDelay(0);
    // The starting values differ from the expected ones, so both checks fail if GetLockParams
    // leaves either variable unwritten.
    int32_t retryCount = 0, delay = 1;
    lock.GetLockParams(retryCount, delay);
    EXPECT_EQ(retryCount, 1);
    EXPECT_EQ(delay, 0);

    TQVXNetworkSettingsEditor network;
    // Refused sizes keep the current value, as with the lock setters. 65507 is accepted below and
    // 65508 is not, so the upper limit lies exactly between them.
    for (int32_t refused : {65508, 127, -1}) network.SetPacketSize(refused);
    EXPECT_EQ(network.PacketSize(), 8192);
    network.SetPacketSize(65507);
    EXPECT_EQ(network.PacketSize(), 65507);
}

TEST(DatabaseSettingsTest, OptionsTakenBackAndCopiedSkipTheClamps) {
    TQVXOptionsEditor options;
    // Each number is one its own setter would change: 0 would become 1, 70000 would become 65535,
    // 2 would become 4 and 500 would become 100. SetOptions stores them as given, because values
    // taken from a file must be shown as they are.
    options.SetOptions(0, 70000, 2, 500);
    TQVXOptionsEditor copy;
    // Assign must copy the fields directly as well; going through the setters would make the copy
    // differ from its source.
    copy.Assign(options);
    for (const TQVXOptionsEditor* o : {&options, &copy}) {
        EXPECT_EQ(o->MaxSessionCount(), 0);
        EXPECT_EQ(o->PageSize(), 70000);
        EXPECT_EQ(o->ExtentPageCount(), 2);
        EXPECT_EQ(o->RandomSearchRetryCount(), 500);
    }
    // Editors of another kind are the framework's conversion error here.
    TQVXLockParamsEditor lock;
    EXPECT_THROW(copy.Assign(lock), EConvertError);
    EXPECT_THROW(lock.Assign(copy), EConvertError);
}

TEST(DatabaseSettingsTest, KeySizeTakesZeroToFiftySixAndEmptiesThePassword) {
    TQVXCryptoParamsEditor crypto;
    EXPECT_EQ(Text(crypto.Password()), kDefaultCryptoPassword);
    EXPECT_EQ(crypto.KeySize(), 56);
    EXPECT_EQ(crypto.Key().size(), 56u);

    // The size does not change here, yet the password is emptied: every accepted SetKeySize call
    // drops it.
    crypto.SetKeySize(56);
    EXPECT_EQ(crypto.KeySize(), 56);
    EXPECT_TRUE(crypto.Password().empty());

    for (int16_t refused : {int16_t{57}, int16_t{-1}}) {
        // Set again for each refused size, to show that the range is checked before the password
        // is dropped. A refused call changes neither the size nor the password.
        crypto.SetPassword("kept");
        try {
            crypto.SetKeySize(refused);
            ADD_FAILURE() << refused;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 10720);
            EXPECT_EQ(e.Message(),
                      "Error setting Key, invalid KeySize = " + std::to_string(refused) +
                          ". KeySize should be >= 0 and < 56 - Native error: 10720");
        }
        EXPECT_EQ(crypto.KeySize(), 56);
        EXPECT_EQ(Text(crypto.Password()), "kept");
    }
    crypto.SetKeySize(0);
    EXPECT_EQ(crypto.KeySize(), 0);
    crypto.SetPassword("again");
    // The argument is a view into the buffer that is about to be replaced. The setter has to copy
    // the new text before it releases the old, or "again" would be lost.
    crypto.SetPassword(crypto.Password().view());
    EXPECT_EQ(Text(crypto.Password()), "again");
}

// Fills a record with patterns that are easy to tell apart: key bytes counting up from 1 and
// vector bytes counting up from 200. The algorithm and mode are raw bytes, so a caller can also
// pass numbers the editor does not accept.
TQVXCryptoInfo SampleInfo(uint8_t algorithm, uint8_t mode) {
    TQVXCryptoInfo info;
    uint8_t key[kCryptoKeyBytes];
    for (int i = 0; i < kCryptoKeyBytes; ++i) key[i] = static_cast<uint8_t>(i + 1);
    info.SetKey(key, kCryptoKeyBytes);
    // Written after SetKey, so that 24 stands although the whole key buffer has been filled.
    info.KeySize = 24;
    for (int i = 0; i < kCryptoInitVectorBytes; ++i)
        info.InitVector[i] = static_cast<uint8_t>(200 + i);
    info.SetPassword("tulvamor");
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = mode;
    info.UseInitVector = true;
    return info;
}

// A file without password hands back an empty one; dropping it again (the
// next load, a new password, the editor's end) touches no buffer.
TEST(DatabaseSettingsTest, AnEmptyPasswordIsReplacedAndDroppedSafely) {
    TQVXCryptoInfo plain;
    TQVXCryptoParamsEditor crypto;
    // The first load replaces the default password with an empty one. The second load then starts
    // from an empty password, which is the case to be dropped without harm.
    crypto.LoadFromCryptoInfo(plain);
    EXPECT_TRUE(crypto.Password().empty());
    crypto.LoadFromCryptoInfo(plain);
    crypto.SetPassword("");
    crypto.SetPassword("next");
    EXPECT_EQ(Text(crypto.Password()), "next");
    crypto.SetKeySize(16);
    EXPECT_TRUE(crypto.Password().empty());
}

TEST(DatabaseSettingsTest, CryptoRecordCarriesEverySettingBothWays) {
    const TQVXCryptoInfo info = SampleInfo(craRijndael_256, acmOFB);
    TQVXCryptoParamsEditor crypto;
    crypto.LoadFromCryptoInfo(info);
    EXPECT_EQ(crypto.CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(crypto.CryptoMode, acmOFB);
    EXPECT_EQ(crypto.KeySize(), 24);
    EXPECT_TRUE(crypto.UseInitVector);
    EXPECT_EQ(Text(crypto.Password()), "tulvamor");
    // The whole key is compared, not just the 24 bytes that KeySize names, so the bytes beyond the
    // key size travel too.
    EXPECT_EQ(crypto.Key().view(), info.Key.view());
    EXPECT_EQ(0, std::memcmp(crypto.InitVector().data(), info.InitVector, kCryptoInitVectorBytes));

    TQVXCryptoParamsEditor copy;
    // The settings pass through three steps before they are compared with the source again: record
    // to editor, editor to editor, and editor to record.
    copy.Assign(crypto);
    TQVXCryptoInfo back;
    copy.SaveToCryptoInfo(back);
    EXPECT_EQ(back.CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(back.CryptoMode, acmOFB);
    EXPECT_EQ(back.KeySize, 24);
    EXPECT_TRUE(back.UseInitVector);
    EXPECT_EQ(back.Password.view(), "tulvamor");
    EXPECT_EQ(back.Key.view(), info.Key.view());
    EXPECT_EQ(0, std::memcmp(back.InitVector, info.InitVector, kCryptoInitVectorBytes));

    // A setting the record cannot hold for the editor leaves the editor's own.
    const struct {
        // Algorithm and mode are judged separately. In the first row both are taken over, in the
        // second neither is, and in the third the algorithm 0 is taken while the mode 4 is not.
        uint8_t algorithm, mode;
        TQVXCryptoAlgorithm expectAlgorithm;
        TQVXCryptoMode expectMode;
    } cases[] = {
        {12, 3, craDES_Triple_24, acmOFB},
        {13, 7, craBlowfish, acmCBC},
        {0, 4, craNone, acmCBC},
    };
    for (const auto& c : cases) {
        TQVXCryptoParamsEditor editor;
        // Preset to values that no row delivers, so a result of craBlowfish or acmCBC can only
        // mean that the editor kept its own setting.
        editor.CryptoAlgorithm = craBlowfish;
        editor.CryptoMode = acmCBC;
        editor.LoadFromCryptoInfo(SampleInfo(c.algorithm, c.mode));
        EXPECT_EQ(editor.CryptoAlgorithm, c.expectAlgorithm) << int(c.algorithm);
        EXPECT_EQ(editor.CryptoMode, c.expectMode) << int(c.mode);
    }
}

TEST(DatabaseSettingsTest, EditorsCopyOnlyFromTheirOwnKind) {
    TQVXConnectionParamsEditor connection;
    connection.RemoteHost = "db.example";
    connection.RemotePort = 1;
    connection.CompressionAlgorithm = caZLIB;
    connection.CryptoParams.SetPassword("secret");
    connection.NetworkSettings.SetPacketSize(1000);
    connection.NetworkSettings.ConnectDelay = 5;
    TQVXConnectionParamsEditor copy;
    // The copy has to reach into the nested crypto and network editors as well, not only the
    // connection's own fields.
    copy.Assign(connection);
    EXPECT_EQ(copy.RemoteHost, "db.example");
    EXPECT_EQ(copy.RemotePort, 1);
    EXPECT_EQ(copy.CompressionAlgorithm, caZLIB);
    EXPECT_EQ(Text(copy.CryptoParams.Password()), "secret");
    EXPECT_EQ(copy.NetworkSettings.PacketSize(), 1000);
    EXPECT_EQ(copy.NetworkSettings.ConnectDelay, 5);

    // The network editors copy only from their own class; the connection and
    // crypto editors ignore any other source.
    TQVXNetworkSettingsEditor server;
    // The source belongs to another network editor class, so the server editor keeps its default
    // of 8192 and does not take over 1000. No error is raised, unlike with the options and lock
    // editors.
    server.Assign(connection.NetworkSettings);
    EXPECT_EQ(server.PacketSize(), 8192);
    copy.NetworkSettings.Assign(server);
    EXPECT_EQ(copy.NetworkSettings.PacketSize(), 1000);
    copy.Assign(server);
    copy.CryptoParams.Assign(server);
    EXPECT_EQ(copy.RemoteHost, "db.example");
    EXPECT_EQ(Text(copy.CryptoParams.Password()), "secret");

    TQVXBackupParamsEditor backup;
    backup.Description = "nightly";
    backup.BlockSize = 4096;
    backup.CompressionMode = 9;
    backup.CryptoParams.CryptoAlgorithm = craTwofish_128;
    TQVXBackupParamsEditor backupCopy;
    // Here too the nested crypto editor is part of what Assign copies.
    backupCopy.Assign(backup);
    EXPECT_EQ(backupCopy.Description, "nightly");
    EXPECT_EQ(backupCopy.BlockSize, 4096);
    EXPECT_EQ(backupCopy.CompressionMode, 9);
    EXPECT_EQ(backupCopy.CryptoParams.CryptoAlgorithm, craTwofish_128);
}

TEST(DatabaseSettingsTest, ConnectFillsTheSessionAndTakesTheFilesValuesBack) {
    TQVXLockParamsEditor lock;
    lock.SetRetryCount(5);
    lock.SetDelay(2);
    TQVXOptionsEditor options;
    options.SetPageSize(1024);
    TQVXCryptoParamsEditor crypto;
    crypto.CryptoAlgorithm = craRijndael_128;

    TestSession session;
    // Every option reaches the session, whether it was set or not: the page size is the 1024 from
    // above, while 367, 8 and 10 are the editor's defaults.
    FillSessionSettings(lock, options, crypto, session);
    EXPECT_EQ(session.RetryCount, 5);
    EXPECT_EQ(session.Delay, 2);
    EXPECT_EQ(session.MaxSessionCount, 367);
    EXPECT_EQ(session.PageSize, 1024);
    EXPECT_EQ(session.ExtentPageCount, 8);
    EXPECT_EQ(session.RandomSearchRetryCount, 10);
    EXPECT_EQ(session.CryptoInfo.CryptoAlgorithm, craRijndael_128);
    EXPECT_EQ(session.CryptoInfo.Password.view(), kDefaultCryptoPassword);

    // The open file's values, here ones the setters would not have taken.
    session.PageSize = 8192;
    session.MaxSessionCount = 2000000;
    session.CryptoInfo.CryptoAlgorithm = craBlowfish;
    session.CryptoInfo.SetPassword("file");
    // The lock editor is not passed, so retry count and delay travel only towards the session. The
    // 2000000 sessions must come back whole, although SetMaxSessionCount would stop at 1000000,
    // and the password now is the file's.
    ReadBackSessionSettings(session, options, crypto);
    EXPECT_EQ(options.PageSize(), 8192);
    EXPECT_EQ(options.MaxSessionCount(), 2000000);
    EXPECT_EQ(crypto.CryptoAlgorithm, craBlowfish);
    EXPECT_EQ(Text(crypto.Password()), "file");
}

}  // namespace
}  // namespace qvx::testing
