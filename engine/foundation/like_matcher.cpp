/*
 * Both entry points feed one greedy matcher, which walks text and pattern side by side; they
 * differ only in character type and in the comparison they pass in.
 */
#include "engine/foundation/like_matcher.h"

#include "platform/text/collation.h"

namespace qvx {
namespace {

template <class Char, class Equal>
bool Match(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern, Equal equal) {
    constexpr Char kAny = '%';
    constexpr Char kOne = '_';
    size_t t = 0, p = 0;
    // While starP is npos no "%" has been met, so a mismatch is final.
    size_t starP = std::basic_string_view<Char>::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == kAny) {
            // Remember where the run starts; first try it empty.
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == kOne || equal(text[t], pattern[p]))) {
            ++t;
            ++p;
        } else if (starP != std::basic_string_view<Char>::npos) {
            // Let the last "%" take one more character and retry after it.
            p = starP;
            // Example: for "aab" and "%ab" the empty run fails at the second "a"; the run then
            // takes one character and "ab" matches.
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kAny) ++p;
    // A leftover "_" or literal still needs a character, so only a fully used pattern matches.
    return p == pattern.size();
}

}  // namespace

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    if (caseInsensitive)
        return Match(text, pattern, [](char a, char b) { return AnsiCharsEqualIgnoreCase(a, b); });
    return Match(text, pattern, [](char a, char b) { return a == b; });
}

bool WideMatchLikePattern(std::u16string_view text, std::u16string_view pattern,
                          bool caseInsensitive) {
    if (caseInsensitive)
        return Match(text, pattern,
                     [](char16_t a, char16_t b) { return WideCharsEqualIgnoreCase(a, b); });
    return Match(text, pattern, [](char16_t a, char16_t b) { return a == b; });
}

}  // namespace qvx
