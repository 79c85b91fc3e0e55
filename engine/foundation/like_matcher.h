// The SQL LIKE matcher: "%" stands for any run of characters (none included),
// "_" for exactly one; there is no escape character. Case-insensitive
// matching compares characters through the collation service. The matcher
// backtracks only to the last "%", so it runs in time proportional to text
// length times pattern length whatever the pattern.
#pragma once

#include <string_view>

namespace qvx {

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool caseInsensitive);
// The same on UTF-16 code units; only U+0025 and U+005F are wildcards.
bool WideMatchLikePattern(std::u16string_view text, std::u16string_view pattern,
                          bool caseInsensitive);

}  // namespace qvx
