/*
 * Checks the string formats by encoding known bytes, decoding text back and comparing the exact
 * error messages, then checks the registry and the small text routines beside it. Most cases go
 * through EncodeStringFormat and DecodeStringFormat, which pick a format by its id. The registry
 * outlives a single test, so the test that replaces an entry has to put the old one back.
 */
#include "engine/cipher/string_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qvx {
namespace {

// Takes ints because a value such as 0xAB would not fit a signed char in a braced list. Appending
// byte by byte keeps zero bytes, where a string literal would end at the first.
std::string ByteText(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// Fails when nothing is thrown or the message differs. An exception of another type is not caught
// here and passes on to the test framework.
void ExpectFormatError(const std::string& text, int32_t id, const std::string& message) {
    try {
        DecodeStringFormat(text, id);
        ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const EStringFormat& e) {
        EXPECT_EQ(message, e.what());
    }
}

TEST(StringFormat, EncodesTheSameBytesInEachFormat) {
    std::string v = ByteText({0x00, 0xAB, 0xFF});
    EXPECT_EQ("00ABFF", EncodeStringFormat(v, kFormatHEX));
    EXPECT_EQ("00abff", EncodeStringFormat(v, kFormatHEXL));
    EXPECT_EQ("AKv/", EncodeStringFormat(v, kFormatMIME64));
    EXPECT_EQ(v, EncodeStringFormat(v, kFormatCopy));
}

TEST(StringFormat, HexDecodingSkipsSeparatorsAndHonoursTheFirstPrefix) {
    // Digits before the prefix are dropped too: "AB$1F" gives the single byte 1F, not AB 1F.
    for (const char* text : {"0x1F", "$1F", "1f", "1F h", "AB$1F", "X1F x", "(1F)"})
        EXPECT_EQ(ByteText({0x1F}), DecodeStringFormat(text, kFormatHEX)) << text;
    EXPECT_EQ(ByteText({0xAB}), DecodeStringFormat("ABC", kFormatHEX))
        << "an unpaired digit is dropped";
    EXPECT_EQ(ByteText({0xFF}), DecodeStringFormat("ff", kFormatHEXL));
    EXPECT_EQ(ByteText({0xFF}), DecodeStringFormat("FF", kFormatHEXL));
    ExpectFormatError("G1", kFormatHEX, "Input is not an valid Hexadecimal Format.");
    ExpectFormatError("1.", kFormatHEXL, "Input is not an valid Hexadecimal lowercase Format.");
}

TEST(StringFormat, Base64DecodingCompletesGroupsAndSkipsSeparators) {
    for (const char* text : {"QUJD", "QUJD\r\n", "QU JD"})
        EXPECT_EQ("ABC", DecodeStringFormat(text, kFormatMIME64));
    // Two characters left over carry 12 bits, enough for one byte: R is 17 and A is 0, so 17 * 4 +
    // 0 = 68, which is 'D'.
    EXPECT_EQ("ABCD", DecodeStringFormat("QUJDRA", kFormatMIME64));
    EXPECT_EQ("ABCD", DecodeStringFormat("QUJDRA==", kFormatMIME64));
    ExpectFormatError("QU.JD", kFormatMIME64, "Input is not an valid MIME Base 64 Format.");
}

TEST(StringFormat, IdsAndLengths) {
    // Id 0 yields empty text without an error, while the unregistered id 5 below throws.
    EXPECT_EQ("", EncodeStringFormat("abc", 0));
    EXPECT_EQ("", DecodeStringFormat("abc", 0));
    EXPECT_EQ("YWJj", EncodeStringFormat("abc", -1));  // -1 is the default, Base64
    EXPECT_EQ("616263", EncodeStringFormat("abc\0def", -1, kFormatHEX))
        << "negative Len: zero-terminated";
    EXPECT_EQ("", EncodeStringFormat("abc", 0, kFormatHEX));
    EXPECT_EQ("", EncodeStringFormat(nullptr, 3, kFormatHEX));
    try {
        EncodeStringFormat("abc", 5);
        ADD_FAILURE();
    } catch (const EStringFormat& e) {
        EXPECT_STREQ("String Format \"5\" not exists.", e.what());
    }
    EXPECT_EQ(nullptr, FindStringFormat(5));
    EXPECT_EQ(kFormatMIME64, FindStringFormat(-1)->FormatID());
}

TEST(StringFormat, UUAndXXLines) {
    std::string data(46, '\0');
    for (int i = 0; i < 46; ++i) data[i] = static_cast<char>(i * 7);
    std::string uu = EncodeStringFormat(data, kFormatUU);
    // A full line is a length character and 60 characters for 45 bytes; the 46th byte takes a
    // length character and one group of 4. No line break stands between them.
    EXPECT_EQ(61u + 5u, uu.size());
    // The length character is 32 plus the byte count: 32 + 45 is 'M', 32 + 1 is '!'.
    EXPECT_EQ('M', uu[0]);
    EXPECT_EQ('!', uu[61]);
    EXPECT_EQ(data, DecodeStringFormat(uu, kFormatUU));
    // A separator inside a line is skipped; at a line start it makes the text invalid.
    EXPECT_EQ(data, DecodeStringFormat(uu.substr(0, 30) + " " + uu.substr(30), kFormatUU));
    ExpectFormatError(uu.substr(0, 61) + "\r\n" + uu.substr(61), kFormatUU,
                      "Input is not an valid UU Coding Format.");
    ExpectFormatError(uu.substr(0, 60), kFormatUU, "Input is not an valid UU Coding Format.");
    ExpectFormatError("N", kFormatUU, "Input is not an valid UU Coding Format.");  // 46 > 45 bytes
    EXPECT_EQ(data, DecodeStringFormat(EncodeStringFormat(data, kFormatXX), kFormatXX));
    EXPECT_EQ("XX Coding", FindStringFormat(kFormatXX)->DisplayName());
    TStringFormat_UU uuFormat;
    EXPECT_THROW(uuFormat.DecodeText("~", 1), EStringFormat);
}

TEST(StringFormat, EveryFormatRoundTripsRandomBytes) {
    std::mt19937 rng(2024);
    for (int32_t id : {kFormatCopy, kFormatHEX, kFormatHEXL, kFormatMIME64, kFormatUU, kFormatXX})
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 1 to 200, so many texts need several UU or XX lines.
            std::string data(rng() % 200 + 1, '\0');
            for (auto& c : data) c = static_cast<char>(rng());
            EXPECT_EQ(data, DecodeStringFormat(EncodeStringFormat(data, id), id)) << id;
        }
}

TEST(StringFormat, RegistryReplacesByIdInPlace) {
    struct LoudHex : TStringFormat_HEX {
        std::string DisplayName() const override { return "Loud"; }
    };
    // Static because the registry hands back this very address, so the object must outlive the
    // call.
    static const LoudHex loud;
    const TStringFormat* original = FindStringFormat(kFormatHEX);
    RegisterTextFormats({&loud, nullptr});
    EXPECT_EQ(&loud, FindStringFormat(kFormatHEX));
    RegisterTextFormats({original});
    EXPECT_EQ(original, FindStringFormat(kFormatHEX));
    EXPECT_EQ("copy Input to Output", FindStringFormat(kFormatCopy)->DisplayName());
}

TEST(StringFormat, LineAndNameRoutines) {
    std::string t128(128, 'a'), t64(64, 'b');
    EXPECT_EQ(std::string(64, 'a') + "\r\n" + std::string(64, 'a') + "\r\n",
              InsertLineBreaks(t128, 64));
    // Text that just fills one line gets no break, though 128 characters get one after the last
    // line too.
    EXPECT_EQ(t64, InsertLineBreaks(t64, 64));
    EXPECT_EQ("abc", InsertLineBreaks("abc", 0));
    EXPECT_EQ("ab", RemoveLineBreaks("a\r\nb\n"));
    EXPECT_EQ("Rijndael", ShortClassName("TCipher_Rijndael"));
    EXPECT_EQ("CRC16_Standard", ShortClassName("Thash_CRC16_Standard"));
    EXPECT_EQ("TProtection", ShortClassName("TProtection"));
    EXPECT_EQ(2, FindInTable('c', "abc", 3));
    EXPECT_EQ(-1, FindInTable('c', "abc", 2));
}

}  // namespace
}  // namespace qvx
