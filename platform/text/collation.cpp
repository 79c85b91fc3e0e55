#include "platform/text/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/text/code_page.h"

namespace qvx {
namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr OpenRootCollator(UColAttributeValue strength) {
    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr c(ucol_open("", &status));
    if (U_FAILURE(status)) throw std::runtime_error("cannot open the root collation");
    ucol_setStrength(c.get(), strength);
    // Deterministic regardless of ICU defaults: punctuation is significant and
    // canonically equivalent forms compare equal.
    ucol_setAttribute(c.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot configure the root collation");
    return c;
}

// Collator objects are opened once per thread: ICU collators are cheap to use
// but must not be shared for writing, and this keeps every call lock-free.
UCollator* ThreadCollator(bool caseInsensitive) {
    thread_local CollatorPtr tertiary = OpenRootCollator(UCOL_TERTIARY);
    thread_local CollatorPtr secondary = OpenRootCollator(UCOL_SECONDARY);
    return caseInsensitive ? secondary.get() : tertiary.get();
}

int FromUcol(UCollationResult r) {
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int IcuCompare(std::u16string_view a, std::u16string_view b, bool caseInsensitive) {
    return FromUcol(
        ucol_strcoll(ThreadCollator(caseInsensitive), reinterpret_cast<const UChar*>(a.data()),
                     static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                     static_cast<int32_t>(b.size())));
}

// Weights of the printable ASCII characters (0x20-0x7E) taken from the root
// collation itself: the rank of the primary weight (letters of both cases
// share it) and the rank at tertiary strength. Within this range every
// character is one collation element without contractions, all share the
// common secondary weight, and so comparing the primary ranks of two texts
// and then their tertiary ranks gives the collator's own answer.
struct AsciiWeights {
    std::array<uint8_t, 256> primary{};
    std::array<uint8_t, 256> tertiary{};
    std::array<bool, 256> fast{};
};

// Built once; kept apart so that Weights() itself stays small enough to
// inline into every comparison.
[[gnu::noinline]] AsciiWeights BuildWeights() {
    AsciiWeights w;
    std::array<char16_t, 95> chars;
    for (int i = 0; i < 95; ++i) chars[i] = static_cast<char16_t>(0x20 + i);
    auto rank = [&](bool ci, std::array<uint8_t, 256>& out) {
        auto sorted = chars;
        auto cmp = [&](char16_t x, char16_t y) { return IcuCompare({&x, 1}, {&y, 1}, ci) < 0; };
        std::stable_sort(sorted.begin(), sorted.end(), cmp);
        uint8_t r = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0 && cmp(sorted[i - 1], sorted[i])) ++r;
            out[sorted[i]] = r;
        }
    };
    // Primary ranks: at secondary strength ASCII letters differ only by case.
    rank(true, w.primary);
    rank(false, w.tertiary);
    for (int c = 0x20; c <= 0x7E; ++c) w.fast[c] = true;
    return w;
}

inline const AsciiWeights& Weights() {
    static const AsciiWeights weights = BuildWeights();
    return weights;
}

// The high bits of the word's bytes outside the table's range 0x20-0x7E (a
// terminator among them): a byte below 0x20 leaves its high bit in (word -
// 0x20 per byte) & ~word, a byte above 0x7E in (word + 1 per byte) | word.
// Only such a byte borrows or carries, so the lowest byte marked is the
// lowest outside the range (bytes above it may be marked by its borrow).
inline uint64_t OutsideTable(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t below = (word - kOnes * 0x20) & ~word;
    const uint64_t above = (word + kOnes) | word;
    return (below | above) & kHigh;
}

// True when each of the eight bytes of the word lies in the table's range.
inline bool AllInTable(uint64_t word) {
    return OutsideTable(word) == 0;
}

// One pass over both texts: the answer from the weight tables, or 2 when a
// character outside the table's range turns up before the answer is certain.
// A primary difference between two table characters decides, since every
// character before it is a single non-ignorable collation element.
int AsciiCompare(std::string_view a, std::string_view b, bool caseInsensitive,
                 const AsciiWeights& w) {
    constexpr int kUndecided = 2;
    const size_t n = std::min(a.size(), b.size());
    int tertiaryAnswer = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (!w.fast[x] || !w.fast[y]) return kUndecided;
        if (x == y) continue;
        if (w.primary[x] != w.primary[y]) return w.primary[x] < w.primary[y] ? -1 : 1;
        if (tertiaryAnswer == 0 && w.tertiary[x] != w.tertiary[y])
            tertiaryAnswer = w.tertiary[x] < w.tertiary[y] ? -1 : 1;
    }
    if (a.size() != b.size()) {
        // The rest of the longer text may hold ignorable characters.
        std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
        for (char c : rest)
            if (!w.fast[static_cast<uint8_t>(c)]) return kUndecided;
        return a.size() < b.size() ? -1 : 1;
    }
    return caseInsensitive ? 0 : tertiaryAnswer;
}

template <class View>
View Limit(View v, int32_t count) {
    if (count >= 0 && static_cast<size_t>(count) < v.size()) return v.substr(0, count);
    return v;
}

struct CaseTables {
    std::array<char, 256> upper{};
    std::array<char, 256> lower{};
};

const CaseTables& AnsiCase() {
    static const CaseTables tables = [] {
        CaseTables t;
        for (int c = 0; c < 256; ++c) {
            char16_t w = AnsiCharToWide(static_cast<uint8_t>(c));
            int up = WideCharToAnsi(static_cast<char16_t>(u_toupper(w)));
            int lo = WideCharToAnsi(static_cast<char16_t>(u_tolower(w)));
            t.upper[c] = static_cast<char>(up < 0 || u_toupper(w) > 0xFFFF ? c : up);
            t.lower[c] = static_cast<char>(lo < 0 || u_tolower(w) > 0xFFFF ? c : lo);
        }
        return t;
    }();
    return tables;
}

template <UChar32 (*Map)(UChar32)>
std::u16string MapWide(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        UChar32 c;
        U16_NEXT(s.data(), i, s.size(), c);
        UChar32 m = Map(c);
        // A mapping that would change the length keeps the character.
        if (U16_LENGTH(m) != U16_LENGTH(c) || U_IS_SURROGATE(c)) m = c;
        if (U16_LENGTH(m) == 1) {
            out.push_back(static_cast<char16_t>(m));
        } else {
            out.push_back(U16_LEAD(m));
            out.push_back(U16_TRAIL(m));
        }
    }
    return out;
}

}  // namespace

int CollateAnsiThroughIcu(std::string_view a, std::string_view b, bool caseInsensitive) {
    return IcuCompare(AnsiToWide(a), AnsiToWide(b), caseInsensitive);
}

int CollateAnsi(std::string_view a, std::string_view b, bool caseInsensitive, int32_t count) {
    a = Limit(a, count);
    b = Limit(b, count);
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
    int answer = AsciiCompare(a, b, caseInsensitive, Weights());
    if (answer != 2) return answer;
    return CollateAnsiThroughIcu(a, b, caseInsensitive);
}

namespace {

std::string_view FieldText(const char* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    return std::string_view(field, zero ? static_cast<const char*>(zero) - field : width);
}

}  // namespace

// AsciiCompare's rules in one pass that also finds the ends: identical texts
// are equal; a difference decides from the tables while every character of
// the common part and of the longer text's rest is in the table's range;
// anything else is left to CollateAnsi.
int CollateAnsiFields(const char* a, const char* b, size_t width, bool caseInsensitive) {
    const AsciiWeights& w = Weights();
    auto general = [&] {
        return CollateAnsi(FieldText(a, width), FieldText(b, width), caseInsensitive);
    };
    bool inTable = true;  // every character of the common part so far is in the table's range
    bool differ = false;
    int tertiaryAnswer = 0;
    size_t i = 0;
    // A common part of table characters is passed over eight bytes at a time.
    for (uint64_t x, y; i + 8 <= width; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y || !AllInTable(x)) break;
    }
    for (; i < width; ++i) {
        const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (x == y) {
            if (x == 0) break;
            inTable = inTable && w.fast[x];
            continue;
        }
        if (!inTable) return general();
        if (x == 0 || y == 0) {
            // One text ends here; the other's rest may hold ignorable characters.
            const char* rest = x == 0 ? b : a;
            for (size_t k = i; k < width && rest[k] != 0; ++k)
                if (!w.fast[static_cast<uint8_t>(rest[k])]) return general();
            return x == 0 ? -1 : 1;
        }
        if (!w.fast[x] || !w.fast[y]) return general();
        if (w.primary[x] != w.primary[y]) return w.primary[x] < w.primary[y] ? -1 : 1;
        differ = true;
        if (tertiaryAnswer == 0 && w.tertiary[x] != w.tertiary[y])
            tertiaryAnswer = w.tertiary[x] < w.tertiary[y] ? -1 : 1;
    }
    if (!differ) return 0;  // identical texts
    if (!inTable) return general();
    return caseInsensitive ? 0 : tertiaryAnswer;
}

TAnsiFieldCollator::TAnsiFieldCollator(const char* key, size_t width, bool caseInsensitive)
    : Key(key), Width(width), CaseInsensitive(caseInsensitive) {
    const AsciiWeights& w = Weights();
    Primary = w.primary.data();
    Fast = w.fast.data();
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the lowest byte outside the table ends it.
        for (uint64_t x; FastLength + 8 <= width; FastLength += 8) {
            std::memcpy(&x, key + FastLength, 8);
            if (const uint64_t outside = OutsideTable(x)) {
                FastLength += static_cast<size_t>(std::countr_zero(outside)) / 8;
                return;
            }
        }
        // A rest shorter than a word: the word that ends the field, whose
        // bytes before the rest are table characters (they mark nothing).
        if (FastLength < width && width >= 8) {
            uint64_t x;
            std::memcpy(&x, key + width - 8, 8);
            const uint64_t outside = OutsideTable(x);
            FastLength =
                outside ? width - 8 + static_cast<size_t>(std::countr_zero(outside)) / 8 : width;
            return;
        }
    }
    while (FastLength < width && w.fast[static_cast<uint8_t>(key[FastLength])]) ++FastLength;
}

int CollateWide(std::u16string_view a, std::u16string_view b, bool caseInsensitive, int32_t count) {
    a = Limit(a, count);
    b = Limit(b, count);
    if (a == b) return 0;
    return IcuCompare(a, b, caseInsensitive);
}

bool AnsiCharsEqualIgnoreCase(char a, char b) {
    if (a == b) return true;
    const AsciiWeights& w = Weights();
    uint8_t x = static_cast<uint8_t>(a), y = static_cast<uint8_t>(b);
    if (w.fast[x] && w.fast[y]) return w.primary[x] == w.primary[y];
    return CollateAnsiThroughIcu({&a, 1}, {&b, 1}, true) == 0;
}

bool WideCharsEqualIgnoreCase(char16_t a, char16_t b) {
    if (a == b) return true;
    return IcuCompare({&a, 1}, {&b, 1}, true) == 0;
}

char AnsiUpperChar(char c) {
    return AnsiCase().upper[static_cast<uint8_t>(c)];
}
char AnsiLowerChar(char c) {
    return AnsiCase().lower[static_cast<uint8_t>(c)];
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const CaseTables& tables = AnsiCase();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && tables.upper[static_cast<uint8_t>(a[i])] !=
                                tables.upper[static_cast<uint8_t>(b[i])])
            return false;
    return true;
}

std::string AnsiUpperCase(std::string_view s) {
    const CaseTables& tables = AnsiCase();
    std::string out(s);
    for (char& c : out) c = tables.upper[static_cast<uint8_t>(c)];
    return out;
}

std::string AnsiLowerCase(std::string_view s) {
    const CaseTables& tables = AnsiCase();
    std::string out(s);
    for (char& c : out) c = tables.lower[static_cast<uint8_t>(c)];
    return out;
}

std::u16string WideUpperCase(std::u16string_view s) {
    return MapWide<u_toupper>(s);
}
std::u16string WideLowerCase(std::u16string_view s) {
    return MapWide<u_tolower>(s);
}

}  // namespace qvx
