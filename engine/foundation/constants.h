// Constants every engine layer shares: the SQL reserved words, page-type
// names, tuning defaults, magic numbers, the file signature and the
// process-wide switches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

constexpr int kSQLReservedWordCount = 288;
// One past the table: stands for "any reserved word" where the lexer tests a token.
constexpr int kAnyReservedWord = 288;

extern const std::array<std::string_view, kSQLReservedWordCount> SQLReservedWords;

// The word at the given position; an index outside the table is a range error.
std::string_view GetSQLReservedWord(int wordIndex);
// Position of the token's upper-cased text in the table, or -1.
int FindSQLReservedWord(std::string_view token);

constexpr int kPageTypeCount = 16;
extern const std::array<std::string_view, kPageTypeCount> PageTypeNames;

inline constexpr std::string_view LF = "\n";
inline constexpr std::string_view CR = "\r";
inline constexpr std::string_view CRLF = "\r\n";
inline constexpr std::string_view TAB = "\t";

constexpr uint32_t kNullValueHash = 0x73B58EAF;
constexpr uint32_t kValueHashStart = 0xDE3C6A08;
constexpr int32_t kNullDate = INT32_MIN;
constexpr uint32_t kRowHashStart = 0xF37ADE3B;
constexpr int32_t kHashArrayKeySize = 4;
constexpr int32_t kHashArrayKeyBits = 32;
constexpr int32_t kHashArrayBucketCounterSize = 4;
constexpr int32_t kPageCacheCapacity = 200;
constexpr int32_t kMemoryPageSize = 4096;
constexpr int32_t kTemporaryPageSize = 4096;
constexpr int32_t kMemoryTableAllocBy = 1000;
constexpr int32_t kDefaultMaxSessionCount = 367;
constexpr int32_t kDefaultTemporaryPageLimit = 1000;

// In-memory page limit of the temporary page manager, set at start-up from
// the free physical memory.
extern std::atomic<int32_t> TemporaryPageLimit;

// The four signature bytes of a database file. The first byte is written at
// start-up, so the whole signature never stands in the program file.
const uint8_t* FileSignature();
constexpr int kFileSignatureSize = 4;

// Class of the host system. This port always reports the newest family (12);
// nothing in the engine branches on it beyond IsNTPlatform.
constexpr uint8_t WindowsVersionClass = 12;
constexpr bool IsNTPlatform = WindowsVersionClass >= 7 && WindowsVersionClass <= 12;
// The version-class rule of the original platform, by platform id, major and minor.
uint8_t ClassifyWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor);

// Set once a database file's key check passed; never cleared again.
extern std::atomic<bool> ProtectTemporaryData;
// Set the first time a component is created at design time.
extern std::atomic<bool> DesignTimeMode;

// The system's temporary folder ($TMPDIR, else /tmp), read once at start-up.
const std::string& TempDirectory();

}  // namespace qvx
