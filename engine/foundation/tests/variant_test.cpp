/*
 * Checks how TQVXVariant converts, shares, copies, compares, hashes and streams a typed value. The
 * numbers passed as types are base field types: 7 is a 32-bit integer, 3 a string, 19 a clob. Many
 * checks read Data, DataSize, NotOwned and the memory manager's counters, so which buffer holds a
 * value is fixed here as firmly as the value itself. ErrorOf turns a raised engine error into a
 * number to compare, and VectorStream stands in for a file whose writes can be cut short.
 */
#include "engine/foundation/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

// Gives 0 when nothing is raised, so expecting a code also proves that the call failed. Other
// exception types pass through to the test framework.
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

// A byte stream over a vector that can refuse writes past a limit.
class VectorStream : public TStream {
  public:
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // Limits the total held in the vector, not the size of one call.
    size_t writeLimit = SIZE_MAX;
    void SetSize(int64_t n) override { bytes.resize(n); }
    // Appends at the end and leaves pos alone, so a test can save a value and then load it from
    // the start without a Seek.
    int32_t Write(const void* b, int32_t n) override {
        // The test comes before the subtraction because size_t would wrap to a huge room once the
        // vector is longer than the limit. With a limit of 1, the first one-byte write succeeds
        // and the next returns 0.
        size_t room = writeLimit > bytes.size() ? writeLimit - bytes.size() : 0;
        int32_t put = static_cast<int32_t>(std::min<size_t>(n, room));
        bytes.insert(bytes.end(), (const uint8_t*)b, (const uint8_t*)b + put);
        return put;
    }
    int32_t Read(void* b, int32_t n) override {
        // A read near the end returns fewer bytes than asked for, which is how the tests make
        // short reads. It relies on pos being no larger than the vector.
        int32_t got = static_cast<int32_t>(std::min<size_t>(n, bytes.size() - pos));
        std::memcpy(b, bytes.data() + pos, got);
        pos += got;
        return got;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (origin == soCurrent) return pos += offset;
        if (origin == soEnd) return pos = bytes.size() + offset;
        return pos = offset;
    }
};

TEST(Variant, NewValuesAndNullHandling) {
    TQVXVariant v(7);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.BaseType, 7);
    EXPECT_EQ(v.GetAsString(), "");
    // A null reads as empty text but has no integer form, so this getter raises instead of
    // returning 0.
    EXPECT_EQ(ErrorOf([&] { v.GetAsInteger(); }), 30016);
    v.SetAsInteger(5);
    EXPECT_FALSE(v.IsNull());
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_NE(v.Data, nullptr);  // the buffer stays
    TQVXVariant s(3);
    s.SetAsString("abc");
    // Empty text gives a null without a buffer, unlike SetNull on the integer above.
    // CopyTextToNewBuffer likewise makes no block for empty text.
    s.SetAsString("");
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.Data, nullptr);
}

TEST(Variant, SettersConvertIntoTheValuesOwnType) {
    TQVXVariant v(7);
    v.SetAsString("12");
    EXPECT_EQ(v.BaseType, 7);
    EXPECT_EQ(v.GetAsInteger(), 12);
    // A failed conversion does not keep the earlier 12: the value ends up null.
    EXPECT_EQ(ErrorOf([&] { v.SetAsString("x"); }), 30051);
    EXPECT_TRUE(v.IsNull());
    TQVXVariant c(19);
    // Setting text on a clob value turns it into a string, type 3. Its size is 4: three characters
    // and the terminator.
    c.SetAsString("abc");
    EXPECT_EQ(c.BaseType, 3);
    EXPECT_EQ(c.DataSize, 4);
    TQVXVariant w(4);
    w.SetAsWideString(u"\u0416");
    EXPECT_EQ(w.GetAsWideString(), u"\u0416");
    w.SetAsWideString(u"abc");
    // Wide sizes count bytes with a two-byte terminator: (3 + 1) * 2 = 8.
    EXPECT_EQ(w.DataSize, 8);
    // A value built without a type takes the type of its first setter, here 13 for a double.
    TQVXVariant untyped;
    untyped.SetAsDouble(2.5);
    EXPECT_EQ(untyped.BaseType, 13);
    EXPECT_EQ(untyped.GetAsString(), "2.5");
    EXPECT_EQ(untyped.GetAsInteger(), 2);
}

TEST(Variant, InPlaceWriteAllocatesNothing) {
    TQVXVariant v(7);
    v.SetAsInteger(1);
    void* before = v.Data;
    // The count is compared as well as the pointer, because an allocator may hand a freed address
    // straight back and make a new block look like the old one.
    int64_t gets = MemoryManager().GetMemCount();
    v.SetAsInteger(2);
    EXPECT_EQ(v.Data, before);
    EXPECT_EQ(MemoryManager().GetMemCount(), gets);
    EXPECT_EQ(v.GetAsInteger(), 2);
}

TEST(Variant, AnOwnedCopyOfTheSameTypeAndSizeIsWrittenInPlace) {
    TQVXVariant source(7), target(7);
    source.SetAsInteger(5);
    // The second argument chooses a copy (true) or a shared buffer (false). This first copy gives
    // the target its own four-byte buffer, which the next Assign can overwrite.
    target.Assign(source, true);
    void* buffer = target.Data;
    source.SetAsInteger(9);
    const int64_t gets = MemoryManager().GetMemCount();
    target.Assign(source, true);
    EXPECT_EQ(target.Data, buffer);
    EXPECT_NE(target.Data, source.Data);
    EXPECT_EQ(MemoryManager().GetMemCount(), gets);
    EXPECT_EQ(target.GetAsInteger(), 9);
    source.SetAsInteger(11);  // the copy is the target's own
    EXPECT_EQ(target.GetAsInteger(), 9);

    // A null target, a text of another size, a shared target: each takes
    // the value as a fresh copy.
    TQVXVariant null(7);
    null.SetNull();
    target.Assign(null, true);
    EXPECT_TRUE(target.IsNull());
    target.Assign(source, true);
    EXPECT_EQ(target.GetAsInteger(), 11);
    // The two texts take 3 and 7 bytes with their terminators, so neither fits the other's buffer
    // exactly and the in-place path does not apply.
    TQVXVariant shortText, longText;
    shortText.SetAsString("ab");
    longText.SetAsString("abcdef");
    TQVXVariant text;
    text.Assign(shortText, true);
    text.Assign(longText, true);
    EXPECT_EQ(text.GetAsString(), "abcdef");
    text.Assign(shortText, true);
    EXPECT_EQ(text.GetAsString(), "ab");
    TQVXVariant view, other(7);
    other.SetAsInteger(42);
    // The view now points at the source's buffer. Writing 42 in place would change the source as
    // well, so the next Assign has to give the view a buffer of its own and clear NotOwned.
    view.Assign(source, false);
    view.Assign(other, true);
    EXPECT_FALSE(view.NotOwned);
    EXPECT_EQ(source.GetAsInteger(), 11);
    EXPECT_EQ(view.GetAsInteger(), 42);
}

TEST(Variant, SharedBuffersAreNeverWritten) {
    TQVXVariant src(7), copy;
    src.SetAsInteger(41);
    copy.Assign(src, false);
    EXPECT_TRUE(copy.NotOwned);
    EXPECT_EQ(copy.Data, src.Data);
    // A setter on a shared value must leave the shared buffer first, even though type and size
    // match and an owned value would be written in place.
    copy.SetAsInteger(99);
    EXPECT_EQ(src.GetAsInteger(), 41);
    EXPECT_EQ(copy.GetAsInteger(), 99);
    EXPECT_FALSE(copy.NotOwned);
    // SetData without copy shares a record buffer; SetDataSize then copies.
    uint8_t record[4];
    le::PutI32(record, 7);
    TQVXVariant field;
    field.SetData(record, 4, 7, false, false);
    EXPECT_EQ(field.GetAsInteger(), 7);
    // The record is a stack array that the value cannot resize, so growing to 8 bytes moves the
    // value elsewhere and leaves the record's 7 untouched.
    field.SetDataSize(8);
    EXPECT_NE(field.Data, static_cast<void*>(record));
    EXPECT_EQ(le::GetI32(record), 7);
    TQVXVariant deep;
    deep.Assign(src, true);
    EXPECT_NE(deep.Data, src.Data);
    EXPECT_EQ(deep.GetAsInteger(), 41);
}

TEST(Variant, BlobCopiesCarryTheWholeBlock) {
    void* block = MemoryManager().AllocMem(5);  // 3 bytes + 2-byte terminator
    std::memcpy(block, "xyz", 3);
    TQVXVariant blob;
    blob.SetData(block, 3, 19, false, true);
    TQVXVariant copy;
    copy.Assign(blob, true);
    // The stated length is 3 but the block has 5 bytes. The copy must take all 5, or the two zero
    // bytes that end the text would be lost.
    EXPECT_EQ(MemoryManager().GetMemSize(copy.Data), 5);
    EXPECT_EQ(copy.GetAsString(), "xyz");
    EXPECT_EQ(copy.GetLength(), 3);
}

TEST(Variant, DatesAndTimes) {
    TQVXVariant d(15);
    d.SetAsDate(0);
    // Day number 693594 is the date value 0, so raw dates and date values differ by that offset.
    // The null date reads back as 0 too.
    EXPECT_EQ(d.GetAsRawDate(), 693594);
    d.SetAsRawDate(kNullDate);
    EXPECT_EQ(d.GetAsDate(), 0);
    TQVXVariant t(16);
    t.SetAsTime(0.5);
    // Raw times are milliseconds since midnight: half of 86400000 is 43200000.
    EXPECT_EQ(t.GetAsRawTime(), 43200000);
    TQVXVariant ts(17);
    // The time part is 86399999.7 ms, which rounds to a full 86400000. That must carry into the
    // next day, giving day 11 at time 0 instead of a time outside the day.
    ts.SetAsDateTime(10.0 + 86399999.7 / 86400000.0);
    EXPECT_EQ(ts.GetAsTimeStamp().Date, 693594 + 11);
    EXPECT_EQ(ts.GetAsTimeStamp().Time, 0);
    // Below zero the fraction still counts forward from midnight: -1.25 is day -1 plus a quarter
    // day, or 6 hours.
    ts.SetAsDateTime(-1.25);
    EXPECT_EQ(ts.GetAsTimeStamp().Time, 6 * 3600000);
    EXPECT_EQ(ts.GetAsDateTime(), -1.25);
}

TEST(Variant, PlatformVariantRoundTripsEveryType) {
    TQVXVariant d(15);
    d.SetAsRawDate(DayNumberOf(2024, 3, 7));
    TPlatformVariant pv = d.GetAsVariant();
    TQVXVariant back(15);
    back.SetAsVariant(pv);
    EXPECT_EQ(back.GetAsRawDate(), DayNumberOf(2024, 3, 7));
    TQVXVariant t(16);
    t.SetAsRawTime(37230250);
    TQVXVariant tb(16);
    tb.SetAsVariant(t.GetAsVariant());
    EXPECT_EQ(tb.GetAsRawTime(), 37230250);
    TQVXVariant ts(17);
    // 1850 lies before date value 0, so its serial form is negative, and both the day and the 1234
    // ms must survive the trip.
    ts.SetAsTimeStamp({DayNumberOf(1850, 1, 2), 1234});
    TQVXVariant tsb(17);
    tsb.SetAsVariant(ts.GetAsVariant());
    EXPECT_EQ(tsb.GetAsTimeStamp().Date, DayNumberOf(1850, 1, 2));
    EXPECT_EQ(tsb.GetAsTimeStamp().Time, 1234);
    TQVXVariant card(11);
    // 4000000000 is above 2147483647, so passing through a signed 32-bit integer would change it.
    card.SetAsVariant(TPlatformVariant::OfInteger(varLongWord, 4000000000LL));
    EXPECT_EQ(card.GetAsCardinal(), 4000000000u);
    TQVXVariant bytes;
    bytes.SetAsVariant(TPlatformVariant::OfBytes({1, 2, 3}));
    EXPECT_EQ(bytes.BaseType, 23);
    EXPECT_EQ(bytes.GetAsVariant().Bytes, (std::vector<uint8_t>{1, 2, 3}));
    // The empty result depends on the type: a null bytes value gives varEmpty, while a null clob
    // gives varNull.
    EXPECT_EQ(TQVXVariant(23).GetAsVariant().VType, varEmpty);
    EXPECT_EQ(TQVXVariant(19).GetAsVariant().VType, varNull);
    TQVXVariant clob(19);
    clob.SetData((void*)"ab", 2, 19, true, false);
    EXPECT_EQ(ErrorOf([&] { clob.GetAsVariant(); }), 30114);
    EXPECT_EQ(ErrorOf([&] { bytes.SetAsVariant(TPlatformVariant::Empty()); }), 30113);
    TQVXVariant cur(22);
    cur.SetAsVariant(TPlatformVariant::OfCurrency(TCurrency::FromText("2.5")));
    EXPECT_EQ(cur.GetAsCurrency(), 2.5);
}

TEST(Variant, CastToAndSetDataType) {
    TQVXVariant v(3);
    v.SetAsString("abc");
    // SetDataType drops the value along with the old type, whereas CastTo below converts it.
    v.SetDataType(7);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.BaseType, 7);
    TQVXVariant n(10);
    n.SetAsWord(300);
    // 300 does not fit a signed 8-bit integer, whose top is 127. The failed cast must leave type
    // and value as they were, unlike a failed SetAsString, which leaves null.
    EXPECT_EQ(ErrorOf([&] { n.CastTo(5); }), 30051);
    EXPECT_EQ(n.BaseType, 10);  // unchanged after a failed cast
    EXPECT_EQ(n.GetAsInteger(), 300);
    n.CastTo(3);
    EXPECT_EQ(n.GetAsString(), "300");
    EXPECT_EQ(n.DataSize, 4);
    n.CastTo(1);
    EXPECT_EQ(n.BaseType, 1);
    TQVXVariant nd(15);
    nd.SetAsRawDate(kNullDate);
    nd.CastTo(3);
    EXPECT_TRUE(nd.IsNull());
}

TEST(Variant, CompareCodesPartialAndCase) {
    TQVXVariant a(7), b(7);
    // Results are 0 for equal, 1 for less and 2 for greater. With the second argument true, nulls
    // get codes of their own: 5 when both are null, 3 when the left is and 4 when the right is.
    EXPECT_EQ(a.Compare(b, false, false, false), 0);
    EXPECT_EQ(a.Compare(b, true, false, false), 5);
    b.SetAsInteger(7);
    EXPECT_EQ(a.Compare(b, false, false, false), 1);
    EXPECT_EQ(a.Compare(b, true, false, false), 3);
    EXPECT_EQ(b.Compare(a, true, false, false), 4);
    TQVXVariant s(3), p(3);
    s.SetAsString("Athens");
    p.SetAsString("ath");
    // The third argument ignores case and the fourth accepts a match on the argument's length
    // alone. "Athens" equals "ath" only with both set.
    EXPECT_EQ(s.Compare(p, false, true, true), 0);
    EXPECT_NE(s.Compare(p, false, false, true), 0);
    EXPECT_EQ(s.Compare(p, false, true, false), 2);
    // A partial compare against a longer text stays within the shorter one.
    EXPECT_EQ(p.Compare(s, false, true, true), 1);
    TQVXVariant i8(5), u16(10);
    i8.SetAsShortInt(-1);
    u16.SetAsWord(5);
    // The signs and widths differ, so the values have to be compared as numbers: the byte of -1
    // read as unsigned would be 255 and come out greater than 5.
    EXPECT_EQ(i8.Compare(u16, false, false, false), 1);
    TQVXVariant blob(18);
    // The length must come from the stored size of 3, since a search for a zero byte would run
    // past the data.
    blob.SetData((void*)"abc", 3, 18, true, false);  // no terminator
    EXPECT_EQ(s.Compare(blob, false, false, false), 2);
    EXPECT_EQ(blob.Compare(s, false, false, false), 1);
    TQVXVariant abc(3);
    abc.SetAsString("abc");
    EXPECT_EQ(blob.Compare(abc, false, false, false), 0);
}

TEST(Variant, HashesFollowTheConstants) {
    TQVXVariant n(7);
    EXPECT_EQ(n.GetHash(), kNullValueHash);
    TQVXVariant s(3), c(1);
    s.SetAsString("abc");
    c.SetAsString("abc");
    EXPECT_EQ(s.GetHash(), c.GetHash());
    // The hash covers the three characters without the terminator or the type, so equal text in
    // types 1 and 3 hashes alike.
    EXPECT_EQ(s.GetHash(), UpdateCRC32(kValueHashStart, "abc", 3));
    TQVXVariant i(7);
    i.SetAsInteger(5);
    uint8_t five[4] = {5, 0, 0, 0};
    EXPECT_EQ(i.GetHash(), UpdateCRC32(kValueHashStart, five, 4));
    TQVXVariant w(4);
    w.SetAsWideString(u"ab");
    EXPECT_EQ(w.GetHash(), UpdateCRC32(kValueHashStart, "a\0b\0", 4));
}

TEST(Variant, StreamFormMatchesTheBytes) {
    VectorStream st;
    TQVXVariant nul(7);
    nul.SaveToStream(st);
    // The form is a type byte, a null byte, a four-byte little-endian size and the data. A null
    // stops after two bytes.
    EXPECT_EQ(st.bytes, (std::vector<uint8_t>{0x07, 0xFF}));
    st.bytes.clear();
    TQVXVariant five(7);
    five.SetAsInteger(5);
    five.SaveToStream(st);
    EXPECT_EQ(st.bytes, (std::vector<uint8_t>{0x07, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0}));
    TQVXVariant back;
    back.LoadFromStream(st);
    EXPECT_EQ(back.BaseType, 7);
    EXPECT_EQ(back.GetAsInteger(), 5);
    // Any non-zero null byte reads as null.
    VectorStream n2;
    n2.bytes = {0x03, 0x01};
    back.LoadFromStream(n2);
    EXPECT_TRUE(back.IsNull());
    EXPECT_EQ(back.BaseType, 3);
    // A streamed text without its terminator stays within its size.
    VectorStream t;
    t.bytes = {0x03, 0x00, 0x02, 0, 0, 0, 'h', 'i'};
    back.LoadFromStream(t);
    EXPECT_EQ(back.GetAsString(), "hi");
    EXPECT_EQ(back.GetLength(), 2);
    TQVXVariant other(3);
    other.SetAsString("hi");
    EXPECT_EQ(back.Compare(other, false, false, false), 0);
    // Short transfers fail with each field's code.
    const std::pair<size_t, int32_t> writes[] = {{0, 10179}, {1, 10180}, {2, 10181}, {6, 10182}};
    for (auto [limit, code] : writes) {
        VectorStream w;
        w.writeLimit = limit;
        EXPECT_EQ(ErrorOf([&] { five.SaveToStream(w); }), code);
    }
    // The last case keeps 7 bytes, so only one of the four data bytes is there.
    const std::pair<size_t, int32_t> reads[] = {{0, 10183}, {1, 10184}, {2, 10185}, {7, 10186}};
    for (auto [len, code] : reads) {
        VectorStream r;
        r.bytes = {0x07, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0};
        r.bytes.resize(len);
        EXPECT_EQ(ErrorOf([&] { back.LoadFromStream(r); }), code);
    }
    // A stored size larger than the stream, or negative, is refused before any allocation.
    for (uint8_t top : {0x7F, 0xFF}) {
        VectorStream lying;
        // The size bytes read as 2147483632 when the top byte is 0x7F and as -16 when it is 0xFF.
        lying.bytes = {0x03, 0x00, 0xF0, 0xFF, 0xFF, top, 'x'};
        const int64_t used = MemoryManager().MemoryUsed();
        // The peak is checked too, because a block allocated and then freed would bring current
        // use back to its old figure.
        const int64_t peak = MemoryManager().MaxMemoryUsed();
        EXPECT_EQ(ErrorOf([&] { back.LoadFromStream(lying); }), 10186);
        EXPECT_EQ(used, MemoryManager().MemoryUsed());
        EXPECT_EQ(peak, MemoryManager().MaxMemoryUsed());
    }
    // The engine's own memory stream carries the same bytes.
    TQVXMemoryStream ms;
    five.SaveToStream(ms);
    // This one must stop the test on failure, because the next check reads ten bytes through a raw
    // pointer.
    ASSERT_EQ(ms.Size(), 10);
    EXPECT_EQ(std::vector<uint8_t>(ms.Memory(), ms.Memory() + 10),
              (std::vector<uint8_t>{0x07, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0}));
    ms.SetPosition(0);
    TQVXVariant fromMemory;
    fromMemory.LoadFromStream(ms);
    EXPECT_EQ(fromMemory.GetAsInteger(), 5);
    VectorStream zero;
    zero.bytes = {0x07, 0x00, 0, 0, 0, 0};
    // Size 0 with a clear null byte is an error: only the null byte may mark a null.
    EXPECT_EQ(ErrorOf([&] { back.LoadFromStream(zero); }), 30286);
}

}  // namespace
}  // namespace qvx
