/*
 * Exercises a named parameter, the list that holds such parameters and the lexer's binding of a
 * ":name" token to a value from that list. A parameter is a variant with a name added, so its
 * stored form is checked against the plain variant's. Names are found through a hash of their
 * upper-cased form, which makes lookups ignore case. Expected hashes are worked out separately
 * with zlib, and stored bytes are spelled out by hand.
 */
#include "engine/foundation/sql_params.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/foundation/types.h"

namespace qvx {
namespace {

// CRC-32 without the final inversion, started from `start`, through zlib:
// zlib's crc32(c, ...) is the plain update from ~c, inverted.
uint32_t ZlibUpdateCRC32(uint32_t start, const void* data, size_t size) {
    // zlib inverts the value on the way in and again on the way out. Passing ~start makes its
    // register begin at start, and the outer inversion undoes the last one.
    return ~static_cast<uint32_t>(
        crc32(~start & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

TEST(SQLParam, NameHashIsTheCRCOfTheUpperCasedName) {
    TQVXSQLParam p;
    EXPECT_EQ(p.NameHash(), 0);
    p.SetName("Name");
    // The parameter keeps its hash as a signed number, so it is cast before being compared with
    // the unsigned CRC.
    EXPECT_EQ(static_cast<uint32_t>(p.NameHash()), ZlibUpdateCRC32(0, "NAME", 4));
    EXPECT_EQ(static_cast<uint32_t>(p.NameHash()), GetNameHash("nAmE"));
    p.SetName("");
    EXPECT_EQ(p.NameHash(), 0);
}

TEST(SQLParam, AssignTakesTheNameOnlyFromAParameter) {
    TQVXSQLParam source;
    source.SetName("Limit");
    source.SetAsInteger(42);
    TQVXSQLParam target;
    target.SetName("Old");
    target.Assign(source, true);
    EXPECT_EQ(target.Name(), "Limit");
    EXPECT_EQ(target.NameHash(), source.NameHash());
    EXPECT_EQ(target.GetAsInteger(), 42);
    TQVXVariant plain;
    plain.SetAsString("x");
    // A plain variant has no name to give, so the value changes to "x" while the name "Limit"
    // stays.
    target.Assign(plain, true);
    EXPECT_EQ(target.Name(), "Limit");
    EXPECT_EQ(target.GetAsString(), "x");
}

TEST(SQLParam, StreamFormIsNameThenValue) {
    TQVXSQLParam p;
    p.SetName("Ab");
    p.SetAsInteger(7);
    TQVXMemoryStream s;
    p.SaveToStream(s);
    // The name is stored as a four-byte length, lowest byte first, and then its characters with no
    // terminator: 4 + 2 = 6 bytes.
    const uint8_t head[] = {2, 0, 0, 0, 'A', 'b'};
    ASSERT_GT(s.Size(), 6);
    EXPECT_EQ(std::memcmp(s.Memory(), head, 6), 0);
    TQVXMemoryStream valueOnly;
    // The qualified call runs the base class writer, which leaves out the name. Its bytes must
    // equal everything after the first six.
    p.TQVXVariant::SaveToStream(valueOnly);
    ASSERT_EQ(s.Size(), 6 + valueOnly.Size());
    EXPECT_EQ(std::memcmp(s.Memory() + 6, valueOnly.Memory(), valueOnly.Size()), 0);

    TQVXSQLParam loaded;
    s.SetPosition(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.Name(), "Ab");
    EXPECT_EQ(loaded.NameHash(), p.NameHash());
    EXPECT_EQ(loaded.GetAsInteger(), 7);
    // Loading has to use up exactly what saving wrote, or whatever follows in a stream would be
    // read from the wrong place.
    EXPECT_EQ(s.Position(), s.Size());

    TQVXSQLParam unnamed;  // an empty name is a zero length and nothing else
    TQVXMemoryStream s2;
    unnamed.SaveToStream(s2);
    TQVXSQLParam back;
    // The target starts with a name so that the checks below prove that loading an empty one
    // clears both name and hash.
    back.SetName("x");
    s2.SetPosition(0);
    back.LoadFromStream(s2);
    EXPECT_EQ(back.Name(), "");
    EXPECT_EQ(back.NameHash(), 0);
    EXPECT_TRUE(back.IsNull());
}

// Returns 0 when loading succeeds, the native code of an engine error, or -1 for a range error.
int32_t LoadError(const std::vector<uint8_t>& bytes) {
    TQVXMemoryStream s;
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    TQVXSQLParam p;
    try {
        p.LoadFromStream(s);
    } catch (const EQVXException& e) {
        return e.NativeError;
    } catch (const ERangeError&) {
        return -1;
    }
    return 0;
}

TEST(SQLParam, ShortReadsRaiseTheirCodes) {
    // Two bytes cannot fill the four-byte length. The next case promises three characters and has
    // one, and the third promises 0x7F000000, or 2,130,706,432. In the fourth the name is
    // complete, so the end is met in the value.
    EXPECT_EQ(LoadError({2, 0}), 11190);
    EXPECT_EQ(LoadError({3, 0, 0, 0, 'a'}), 11191);
    EXPECT_EQ(LoadError({0x00, 0x00, 0x00, 0x7F}), 11191);  // huge length, nothing behind it
    EXPECT_EQ(LoadError({1, 0, 0, 0, 'a'}), 10183);         // the value's own code
    EXPECT_EQ(LoadError({0xFF, 0xFF, 0xFF, 0xFF}), -1);     // negative length
}

TEST(SQLParams, ListOperations) {
    TQVXSQLParams list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHash(), 0u);
    TQVXSQLParam& a = list.AddParam();
    EXPECT_EQ(a.BaseType, 0);
    EXPECT_TRUE(a.IsNull());
    a.SetName("Alpha");
    list.AddParam().SetName("beta");
    list.AddParam().SetName("ALPHA");
    EXPECT_EQ(list.GetCount(), 3);
    // Comparing addresses shows that FindParam returns the list's own element and not a copy.
    // "Alpha" and "ALPHA" share a hash, and the lower index wins.
    EXPECT_EQ(list.FindParam("alpha"), &list.GetParam(0));  // the first of equal names
    EXPECT_EQ(list.FindParam("BETA"), &list.GetParam(1));
    EXPECT_EQ(list.FindParam("gamma"), nullptr);
    EXPECT_EQ(list.IndexOfNameHash(static_cast<int32_t>(GetNameHash("BETA"))), 1);
    EXPECT_EQ(list.IndexOfNameHash(12345), -1);
    // With three parameters the last valid index is 2. A bad index throws, whereas an unknown name
    // gives a null pointer or -1.
    EXPECT_THROW(list.GetParam(3), ERangeError);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(SQLParams, HashCoversTheValuesInOrder) {
    auto make = [](TQVXSQLParams& list, int32_t first, const std::string& second) {
        list.AddParam().SetAsInteger(first);
        list.AddParam().SetAsString(second);
        list.AddParam();  // null
    };
    TQVXSQLParams a, b, c;
    make(a, 1, "x");
    make(b, 1, "x");
    make(c, 2, "x");
    EXPECT_EQ(a.GetHash(), b.GetHash());
    EXPECT_NE(a.GetHash(), c.GetHash());

    // The list hash is a CRC over the values' own hashes, four bytes each in memory order, so
    // three values need 12 bytes.
    uint8_t words[12];
    for (int i = 0; i < 3; ++i) {
        const uint32_t h = a.GetParam(i).GetHash();
        std::memcpy(words + 4 * i, &h, 4);
    }
    // A null value is not skipped but adds its own fixed hash to the row.
    EXPECT_EQ(a.GetParam(2).GetHash(), kNullValueHash);
    EXPECT_EQ(a.GetHash(), ZlibUpdateCRC32(kRowHashStart, words, sizeof(words)));
}

TEST(SQLLexerParameters, NamedParametersTakeACopyOfTheValue) {
    TQVXSQLParams params;
    TQVXSQLParam& p = params.AddParam();
    p.SetName("NAME");
    p.SetAsInteger(5);

    TQVXLexer lexer("a = :Name", &params);
    ASSERT_TRUE(lexer.GetNextCommand());
    // The token is copied out so that its value can still be checked after the lexer has moved on.
    const TToken t = lexer.Command().Tokens[2];
    EXPECT_EQ(t.TokenType, tktParameter);
    EXPECT_EQ(t.Text, "Name");
    ASSERT_NE(t.ParamValue, nullptr);
    EXPECT_EQ(t.ParamValue->GetAsInteger(), 5);
    p.SetAsInteger(6);  // a copy, not the parameter itself
    EXPECT_EQ(t.ParamValue->GetAsInteger(), 5);
    EXPECT_FALSE(lexer.GetNextCommand());
    EXPECT_EQ(t.ParamValue->GetAsInteger(), 5);  // the caller's copy stays valid

    TQVXLexer noList("a = :Name");
    ASSERT_TRUE(noList.GetNextCommand());
    EXPECT_EQ(noList.Command().Tokens[2].TokenType, tktParameter);
    // Without a list the token is still a parameter but carries no value, so code using it has to
    // test the pointer.
    EXPECT_EQ(noList.Command().Tokens[2].ParamValue, nullptr);

    TQVXLexer missing("a = :Other", &params);
    try {
        // Once a list is given, a name it lacks is an error, raised while the command is read and
        // not by the constructor.
        missing.GetNextCommand();
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(), "Value for parameter 'Other' not found - Native error: 30358");
    }
}

}  // namespace
}  // namespace qvx
