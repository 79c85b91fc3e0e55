/*
 * Converts bytes to text and back in the registered formats. EncodeStringFormat and
 * DecodeStringFormat settle the length, look the format up by ID, let it check the input and then
 * call its virtual converter. The check has to come before decoding, since the hexadecimal and
 * Base64 decoders silently skip what they don't know. Related formats share one converter and
 * differ in the table returned by Alphabet(). The registry of format pointers is the only state
 * that changes, and its mutex guards both lookup and registration.
 */
#include "engine/cipher/string_format.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/format.h"

namespace qvx {
namespace {

constexpr std::string_view kSeparators = "()[]{},;:-_/\\*+\"'\t\n\r";
// The first 16 characters are the digits used for encoding. The rest is merely tolerated when
// decoding, with X, x and $ acting as prefix markers.
const std::string kHexTable =
    std::string("0123456789ABCDEF") + "X$ abcdefhHx" + std::string(kSeparators);
const std::string kHexLTable =
    std::string("0123456789abcdef") + "X$ ABCDEFhHx" + std::string(kSeparators);
// Indexes 0 to 63 are the data characters and '=' sits at 64, so a search limited to 65 finds data
// and padding but none of the characters to skip.
const std::string kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r";
// Value 0 is written as a backquote, and values 1 to 63 as the character 0x20 + value. The space
// stands after the 64 data characters and so counts as one to skip.
const std::string kUUTable = [] {
    std::string t = "`";
    for (char c = 0x21; c <= 0x5F; ++c) t += c;
    return t + " \t\n\r";
}();
const std::string kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r";

// A full line carries 45 bytes as 15 groups, or 60 characters, after its length character, which
// is 'M' in UU and 'h' in XX.
constexpr int32_t kUULineBytes = 45;

// Holds plain pointers and owns nothing: a registered format must live as long as lookups can
// return it.
struct Registry {
    std::mutex lock;
    std::vector<const TStringFormat*> formats;
};

// Created on first call, so formats can be registered from another file's static initialiser. The
// instances are declared before the registry and are therefore destroyed after it.
Registry& TheRegistry() {
    static const TStringFormat copy;
    static const TStringFormat_HEX hex;
    static const TStringFormat_HEXL hexl;
    static const TStringFormat_MIME64 mime64;
    static const TStringFormat_UU uu;
    static const TStringFormat_XX xx;
    static Registry registry{{}, {&copy, &hex, &hexl, &mime64, &uu, &xx}};
    return registry;
}

// Takes both letter cases, so the two hexadecimal formats decode each other's output.
int32_t HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int32_t ZeroTerminatedLength(const char* value) {
    return static_cast<int32_t>(std::strlen(value));
}

// Turns a failed lookup into an exception, so callers get a reference they need not test.
const TStringFormat& RequireFormat(int32_t formatId) {
    const TStringFormat* f = FindStringFormat(formatId);
    if (!f) throw EStringFormat(Format("String Format \"%d\" not exists.", formatId));
    return *f;
}

}  // namespace

std::string TStringFormat::DecodeText(const char* value, int32_t len) const {
    return std::string(value, static_cast<size_t>(len));
}

std::string TStringFormat::EncodeBytes(const void* value, int32_t len) const {
    return std::string(static_cast<const char*>(value), static_cast<size_t>(len));
}

std::string TStringFormat::DisplayName() const {
    // Descendants that don't override this method land here too; they are told apart by the
    // virtual ClassName() and named by the part after the '_'.
    if (std::strcmp(ClassName(), "TStringFormat") == 0) return "copy Input to Output";
    return ShortClassName(ClassName());
}

// ---- hexadecimal

std::string_view TStringFormat_HEX::Alphabet() const {
    return kHexTable;
}
std::string_view TStringFormat_HEXL::Alphabet() const {
    return kHexLTable;
}

std::string TStringFormat_HEX::EncodeBytes(const void* value, int32_t len) const {
    // Alphabet() is virtual, which is how the lowercase format reuses this loop. The byte 0x3F
    // becomes "3F" or "3f".
    std::string_view digits = Alphabet().substr(0, 16);
    auto* p = static_cast<const uint8_t*>(value);
    std::string out(static_cast<size_t>(len) * 2, '\0');
    for (int32_t i = 0; i < len; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

bool TStringFormat_HEX::IsValidInput(const char* value, int32_t len, bool decoding) const {
    if (!decoding) return true;
    // Searches the whole table, including the characters to skip. The Base64 format inherits this
    // check with its own table.
    std::string_view table = Alphabet();
    for (int32_t i = 0; i < len; ++i)
        if (table.find(value[i]) == std::string_view::npos) return false;
    return true;
}

std::string TStringFormat_HEX::DecodeText(const char* value, int32_t len) const {
    // Rounded up, because the high digit of an unfinished pair is also stored before the final
    // resize cuts it off.
    std::string out((static_cast<size_t>(len) + 1) / 2, '\0');
    size_t cursor = 0;
    int32_t count = 0;
    bool markerSeen = false;
    for (int32_t i = 0; i < len; ++i) {
        char c = value[i];
        if (c == 'x' || c == 'X' || c == '$') {
            // The first marker restarts the output, which drops the '0' of "0x1F" and leaves the
            // single byte 0x1F. Later markers are just skipped.
            if (!markerSeen) {
                markerSeen = true;
                count = 0;
                cursor = 0;
            }
            continue;
        }
        int32_t nibble = HexNibble(c);
        if (nibble < 0) continue;
        if (count % 2 == 0) {
            // Assigns rather than ORs, so a byte left from before the marker is overwritten. The
            // cursor moves on only after the low digit, so "ABC" gives just 0xAB.
            out[cursor] = static_cast<char>(nibble << 4);
        } else {
            out[cursor] = static_cast<char>(out[cursor] | nibble);
            ++cursor;
        }
        ++count;
    }
    out.resize(cursor);
    return out;
}

// ---- Base64

std::string_view TStringFormat_MIME64::Alphabet() const {
    return kMime64Table;
}

std::string TStringFormat_MIME64::EncodeBytes(const void* value, int32_t len) const {
    std::string_view a = Alphabet();
    auto* p = static_cast<const uint8_t*>(value);
    std::string out;
    out.reserve((static_cast<size_t>(len) + 2) / 3 * 4);
    int32_t i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += a[v & 63];
    }
    // One or two bytes are left over. The letter "M" (0x4D) gives the indexes 19 and 16 and two
    // pads, "TQ==".
    if (int32_t rest = len - i; rest > 0) {
        uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += rest == 2 ? a[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string TStringFormat_MIME64::DecodeText(const char* value, int32_t len) const {
    std::string_view a = Alphabet();
    std::vector<int8_t> data;  // 6-bit values; -1 for '='
    data.reserve(static_cast<size_t>(len));
    for (int32_t i = 0; i < len; ++i) {
        // The limit of 65 includes '='; anything after it in the table gives -1 and is skipped.
        int32_t k = FindInTable(value[i], a, 65);
        if (k < 0) continue;
        data.push_back(static_cast<int8_t>(k == 64 ? -1 : k));
    }
    while (data.size() % 4) data.push_back(-1);
    std::string out;
    out.reserve(data.size() / 4 * 3);
    // Padding decodes as zero bits and is counted, then one byte per pad is cut from the end.
    // Missing padding was filled in above, so "TQ" and "TQ==" both give "M".
    size_t pads = 0;
    for (size_t g = 0; g < data.size(); g += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            if (data[g + k] < 0) ++pads;
            v = v << 6 | uint32_t(data[g + k] < 0 ? 0 : data[g + k]);
        }
        out += static_cast<char>(v >> 16);
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    }
    // Input such as "====" has more pads than decoded bytes; the test keeps the unsigned
    // subtraction from wrapping.
    out.resize(out.size() > pads ? out.size() - pads : 0);
    return out;
}

// ---- UU and XX

std::string_view TStringFormat_UU::Alphabet() const {
    return kUUTable;
}
std::string_view TStringFormat_XX::Alphabet() const {
    return kXXTable;
}

std::string TStringFormat_UU::EncodeBytes(const void* value, int32_t len) const {
    std::string_view a = Alphabet();
    auto* p = static_cast<const uint8_t*>(value);
    std::string out;
    for (int32_t start = 0; start < len; start += kUULineBytes) {
        int32_t n = std::min(kUULineBytes, len - start);
        // The length character tells the decoder how many bytes of the last group are real. No
        // line end is written: the single byte "A" becomes "!00``".
        out += a[n];
        for (int32_t g = 0; g < n; g += 3) {
            uint32_t v = uint32_t(p[start + g]) << 16;
            if (g + 1 < n) v |= uint32_t(p[start + g + 1]) << 8;
            if (g + 2 < n) v |= p[start + g + 2];
            for (int shift = 18; shift >= 0; shift -= 6) out += a[(v >> shift) & 63];
        }
    }
    return out;
}

bool TStringFormat_UU::IsValidInput(const char* value, int32_t len, bool decoding) const {
    if (!decoding) return true;
    std::string_view table = Alphabet();
    for (int32_t i = 0; i < len; ++i)
        if (table.find(value[i]) == std::string_view::npos) return false;
    // Walks the lines as DecodeText will: a length of 0 to 45, then the characters of its
    // rounded-up groups, 4 for one byte and 60 for 45. Characters to skip don't count towards
    // these.
    int32_t i = 0;
    while (i < len) {
        int32_t n = FindInTable(value[i++], table, 64);
        if (n < 0 || n > kUULineBytes) return false;
        int32_t wanted = (n + 2) / 3 * 4;
        while (wanted > 0 && i < len)
            if (FindInTable(value[i++], table, 64) >= 0) --wanted;
        if (wanted > 0) return false;
    }
    return true;
}

std::string TStringFormat_UU::DecodeText(const char* value, int32_t len) const {
    std::string_view table = Alphabet();
    std::string out;
    int32_t i = 0;
    while (i < len) {
        int32_t n = FindInTable(value[i++], table, 64);
        if (n < 0 || n > kUULineBytes)
            throw EStringFormat(Format("Input is not an valid %s Format.", DisplayName()));
        // Groups are stored three bytes at a time and may run up to two bytes past n; the buffer
        // has room for that, and only n bytes are appended.
        uint8_t line[kUULineBytes + 3] = {};
        int32_t produced = 0;
        while (produced < n) {
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
                // Reset for each character, so that input ending early gives zero bits instead of
                // repeating the previous digit.
                int32_t d = -1;
                while (i < len && (d = FindInTable(value[i++], table, 64)) < 0) {
                }
                v = v << 6 | uint32_t(d < 0 ? 0 : d);
            }
            line[produced] = static_cast<uint8_t>(v >> 16);
            line[produced + 1] = static_cast<uint8_t>(v >> 8);
            line[produced + 2] = static_cast<uint8_t>(v);
            produced += 3;
        }
        out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
    }
    return out;
}

// ---- free functions

std::string EncodeStringFormat(const void* value, int32_t len, int32_t formatId) {
    if (!value || formatId == 0) return {};
    // A negative length stops at the first zero byte, so binary data needs its real length.
    if (len < 0) len = ZeroTerminatedLength(static_cast<const char*>(value));
    // Comes before the lookup, so empty input gives "" even for an unknown format ID.
    if (len == 0) return {};
    const TStringFormat& f = RequireFormat(formatId);
    if (!f.IsValidInput(static_cast<const char*>(value), len, false))
        throw EStringFormat(Format("Input can not be convert to %s Format.", f.DisplayName()));
    return f.EncodeBytes(value, len);
}

std::string DecodeStringFormat(const char* value, int32_t len, int32_t formatId) {
    if (!value || formatId == 0) return {};
    if (len < 0) len = ZeroTerminatedLength(value);
    if (len == 0) return {};
    const TStringFormat& f = RequireFormat(formatId);
    // Decoding is strict here: one character outside the format's table rejects the whole input.
    if (!f.IsValidInput(value, len, true))
        throw EStringFormat(Format("Input is not an valid %s Format.", f.DisplayName()));
    return f.DecodeText(value, len);
}

const TStringFormat* FindStringFormat(int32_t formatId) {
    if (formatId == -1) formatId = DefaultStringFormatID();
    Registry& r = TheRegistry();
    // The lock covers the search only; the pointer is used after its release, which relies on
    // formats never being deleted while in use.
    std::lock_guard guard(r.lock);
    for (const TStringFormat* f : r.formats)
        if (f->FormatID() == formatId) return f;
    return nullptr;
}

void RegisterTextFormats(std::initializer_list<const TStringFormat*> formats) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (const TStringFormat* f : formats) {
        // -1 is the lookup's alias for the default format, so a format with that ID could never be
        // found.
        if (!f || f->FormatID() == -1) continue;
        bool replaced = false;
        for (auto& slot : r.formats)
            if (slot->FormatID() == f->FormatID()) {
                // Replacing the format under the default ID also changes what -1 resolves to.
                slot = f;
                replaced = true;
                break;
            }
        if (!replaced) r.formats.push_back(f);
    }
}

int32_t FindInTable(char c, std::string_view table, int32_t n) {
    // Clamped at both ends: a negative n searches nothing, and a large one stops at the table's
    // end.
    size_t limit = std::min(table.size(), static_cast<size_t>(n < 0 ? 0 : n));
    for (size_t i = 0; i < limit; ++i)
        if (table[i] == c) return static_cast<int32_t>(i);
    return -1;
}

std::string InsertLineBreaks(std::string_view text, int32_t n) {
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / n * 2);
    for (size_t i = 0; i < text.size(); i += n) {
        out += text.substr(i, n);
        // A last piece of full length gets a break too: "abcdef" with n = 3 ends in CR LF, while
        // "abcde" ends in "de".
        if (i + n <= text.size()) out += "\r\n";
    }
    return out;
}

std::string RemoveLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Drops CR and LF singly wherever they stand, not just as pairs.
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string ShortClassName(std::string_view className) {
    // "TStringFormat_MIME64" gives "MIME64"; a name without '_' is returned whole.
    size_t p = className.find('_');
    return std::string(p == std::string_view::npos ? className : className.substr(p + 1));
}

}  // namespace qvx
