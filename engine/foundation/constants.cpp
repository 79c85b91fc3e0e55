/*
 * Holds the shared word tables, the process-wide switches, the file signature and the temporary
 * folder. Reserved words are looked up through a hash table that is built on the first search and
 * only read afterwards. The signature and two of the switches are set by StartConstants, which
 * EnsureConstantsStarted runs exactly once, either when this unit is initialized or earlier if
 * FileSignature is called first. The temporary folder is worked out separately, on the first
 * request for it.
 */
#include "engine/foundation/constants.h"

#include <cctype>
#include <cstdlib>

#include "platform/os/platform_errors.h"

namespace qvx {

// A word's position is its number in GetSQLReservedWord and FindSQLReservedWord, so inserting one
// in the middle renumbers those after it. Entries must be upper case, because Find upper-cases the
// token before comparing. When the list grows, kSQLReservedWordCount and kAnyReservedWord have to
// change together.
const std::array<std::string_view, kSQLReservedWordCount> SQLReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN",
    "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED", "CASE", "CAST",
    "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH", "CHECK", "CLOSE",
    "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONNECT", "CONNECTION",
    "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE",
    "CROSS", "CURRENT",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY",
    "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE",
    "DESC",
    "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE",
    "DROP", "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE",
    "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN",
    "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HEX", "HAVING", "HOUR", "IDENTITY", "IF", "IMMEDIATE", "IN", "INDICATOR",
    "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT",
    "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISNULL", "ISOLATION", "JOIN", "KEY",
    "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL",
    "LOWER", "MATCH", "MAX", "MEMORY", "MIME64", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO",
    "NOFLUSH", "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN",
    "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS",
    "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR",
    "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE", "RESTRICT",
    "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT",
    "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE",
    "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "START", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE",
    "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO",
    "TOP", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION",
    "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE",
    "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE",
    "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE",
    "BLOBCOMPRESSIONALGORITHM",
    "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM", "POS", "LENGTH",
    "SYSDATE", "NOW", "TOBLOB", "TODATE", "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES",
    "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE",
    "NOCYCLED", "INITIALVALUE", "RENAME", "QUARTER", "WEEKDAY", "DAYOFWEEK", "DAYNAME",
    "MONTHNAME", "MSECOND",
    "ABS", "CEILING", "CEIL", "FLOOR", "MOD", "POWER", "POW", "RANDOM", "RAND", "ROUND", "SIGN",
    "TRUNCATE", "TRUNC", "SHL", "SHR", "XOR"};

// Looked up by position, so the order matters as much as the text.
const std::array<std::string_view, kPageTypeCount> PageTypeNames = {
    "PageTypeIDUnknown",       "PageTypeIDEmpty",
    "PageTypeIDGAM",           "PageTypeIDSGAM",
    "PageTypeIDPFS",           "PageTypeIDFileSystemDirectory",
    "PageTypeIDActiveSessionList", "PageTypeIDTableList",
    "PageTypeIDTablePFSMap",   "PageTypeIDTableLocks",
    "PageTypeIDTableDataSmall", "PageTypeIDTableDataLarge",
    "PageTypeIDTableRows",     "PageTypeIDTablePFS",
    "QVXPageTypeIDTableMetadata", "QVXPageTypeIDTableMostUpdated"};

std::string_view GetSQLReservedWord(int wordIndex) {
    // kAnyReservedWord is one past the last position and therefore raises here too; it has no
    // text.
    if (wordIndex < 0 || wordIndex >= kSQLReservedWordCount) throw ERangeError();
    return SQLReservedWords[wordIndex];
}

namespace {

// The reserved words in an open-addressing table keyed on their text: the
// lexer asks for every word token of every statement, and a walk over all
// the words cost more than the rest of tokenizing. Reserved words are plain
// ASCII, so an ASCII upper-casing decides equality.
class TReservedWordTable {
  public:
    TReservedWordTable() {
        // Must come before the first Find: the member starts out as zeros, and 0 is the valid
        // position of the first word, while -1 marks a free slot and ends a search.
        slots_.fill(-1);
        for (int i = 0; i < kSQLReservedWordCount; ++i) {
            // A word listed twice answers with its first place.
            if (Find(SQLReservedWords[i]) >= 0) continue;
            // On a collision the word goes to the next free slot, wrapping at the end; Find walks
            // the same path.
            size_t slot = Hash(SQLReservedWords[i]) & kMask;
            while (slots_[slot] >= 0) slot = (slot + 1) & kMask;
            slots_[slot] = static_cast<int16_t>(i);
        }
    }

    int Find(std::string_view token) const {
        // The length test also keeps the copy below inside upper.
        if (token.empty() || token.size() > kLongest) return -1;
        char upper[kLongest];
        for (size_t k = 0; k < token.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(token[k]);
            // Only a to z change, for example 97 to 65; other bytes, those above 127 included, are
            // kept and simply match no word.
            upper[k] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        const std::string_view wanted(upper, token.size());
        // The loop has no counter because it relies on free slots: at most 288 of 1024 are taken,
        // and nothing is removed, so a free slot proves the word is absent.
        for (size_t slot = Hash(wanted) & kMask;; slot = (slot + 1) & kMask) {
            const int word = slots_[slot];
            if (word < 0) return -1;
            // The text must be compared, since different words can share a slot.
            if (SQLReservedWords[static_cast<size_t>(word)] == wanted) return word;
        }
    }

  private:
    static constexpr size_t kSlots = 1024;  // a power of two, under a third full
    static constexpr size_t kMask = kSlots - 1;
    static constexpr size_t kLongest = 64;  // longer tokens are never words

    // Mixes in one byte at a time with 32-bit wraparound. The cast avoids sign extension of bytes
    // above 127, and the final shift folds high bits into the low ten that pick the slot.
    static size_t Hash(std::string_view text) {
        uint32_t h = 2166136261u;
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }

    std::array<int16_t, kSlots> slots_{};
};

}  // namespace

int FindSQLReservedWord(std::string_view token) {
    // A local static is initialized once even when several threads arrive together, and the const
    // table needs no lock afterwards.
    static const TReservedWordTable table;
    return table.Find(token);
}

// The tests run in order and the first hit wins, so platform 0 gives 3 whatever the version.
// Version 4.0 is the only one split by platform: 4 for platform 1, otherwise 8. Major 5 with minor
// 0, 1 or 2 gives 9, 10 or 11, and a combination not listed gives 0.
uint8_t ClassifyWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor) {
    if (platformId == 0) return 3;
    if (major == 3) return 7;
    if (major == 4 && minor == 0) return platformId == 1 ? 4 : 8;
    if (major == 4 && minor == 10) return 5;
    if (major == 4 && minor == 90) return 6;
    if (major == 5 && minor <= 2) return static_cast<uint8_t>(9 + minor);
    if (major == 6) return 12;
    return 0;
}

std::atomic<int32_t> TemporaryPageLimit{kDefaultTemporaryPageLimit};
std::atomic<bool> ProtectTemporaryData{false};
std::atomic<bool> DesignTimeMode{false};

namespace {

// Held without its first byte; start-up writes it.
uint8_t fileSignature[kFileSignatureSize] = {0, 'V', 'K', '2'};

// The environment is read on the first call and the result kept, so later changes to TMPDIR have
// no effect. An empty variable counts as unset. Trailing slashes are dropped, as in /var/tmp/ to
// /var/tmp, but a lone / stays.
const std::string& TempDirectoryStorage() {
    static const std::string dir = [] {
        const char* env = std::getenv("TMPDIR");
        std::string d = env && *env ? env : "/tmp";
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        return d;
    }();
    return dir;
}

// Start-up of this unit: clears the switches and completes the signature. Runs at
// load time, and before the first use from another unit's start-up.
bool StartConstants() {
    // Because the switches are cleared here, a second run would wipe values set since; call this
    // only through EnsureConstantsStarted.
    ProtectTemporaryData = false;
    // Computed at run time so the compiler cannot fold the whole signature into the image.
    volatile uint8_t letter = 'P';
    fileSignature[0] = static_cast<uint8_t>(letter + 1);
    DesignTimeMode = false;
    return true;
}

bool EnsureConstantsStarted() {
    // The static makes the first caller run the start-up and later callers reuse its result.
    static const bool started = StartConstants();
    return started;
}

// Forces the start-up during this unit's own initialization, even if nobody asks for the
// signature.
const bool constantsStarted = EnsureConstantsStarted();

}  // namespace

const uint8_t* FileSignature() {
    // An initializer in another unit may get here before constantsStarted is set, when the first
    // byte would still be 0.
    EnsureConstantsStarted();
    return fileSignature;
}

const std::string& TempDirectory() { return TempDirectoryStorage(); }

}  // namespace qvx
