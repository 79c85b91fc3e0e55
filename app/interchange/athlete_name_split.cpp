#include "app/interchange/athlete_name_split.h"

#include <algorithm>

#include "app/core/first_name_form.h"
#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

bool IsWordEnd(char c) {
    return c == '\t' || c == ' ' || c == ';' || c == ',';
}

// The words of the name: those before the first empty one.
std::vector<std::string_view> NameWords(std::string_view value) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < value.size() && !IsWordEnd(value[end])) ++end;
        if (end == start) break;
        words.push_back(value.substr(start, end - start));
        if (end == value.size()) break;
        start = end + 1;
    }
    return words;
}

std::string UpperWords(const std::vector<std::string_view>& words, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) {
        if (i > from) joined += ' ';
        joined += words[i];
    }
    return UpperCaseText(joined);
}

// The first names, in the one form of first names the windows store too.
std::string CapitalizedWords(const std::vector<std::string_view>& words, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) {
        if (i > from) joined += ' ';
        joined += words[i];
    }
    return FirstNameFormUtf8(joined);
}

bool IsBlank(char c) {
    return c == '\t' || c == ' ';
}

// A name written "SURNAME, First names": the parts before and after the
// first comma, blanks next to it passed over, each read by the word rule.
TSplitName SplitAtComma(std::string_view value, size_t comma) {
    std::string_view surname = value.substr(0, comma);
    std::string_view firstNames = value.substr(comma + 1);
    while (!surname.empty() && IsBlank(surname.back())) surname.remove_suffix(1);
    while (!firstNames.empty() && IsBlank(firstNames.front())) firstNames.remove_prefix(1);
    const std::vector<std::string_view> surnameWords = NameWords(surname);
    const std::vector<std::string_view> firstWords = NameWords(firstNames);
    return {UpperWords(surnameWords, 0, surnameWords.size()),
            CapitalizedWords(firstWords, 0, firstWords.size())};
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An initial: one character, with or without a full stop after it.
bool IsInitial(std::string_view word) {
    if (word.ends_with('.')) word.remove_suffix(1);
    return CharCount(word) == 1;
}

bool HasLowerCase(std::string_view word) {
    return UpperCaseText(word) != word;
}

// Written wholly in capitals: a letter with a case and none in lower case.
// An initial is not, as it may stand for a first name as well.
bool InCapitals(std::string_view word) {
    return !IsInitial(word) && !HasLowerCase(word) && LowerCaseText(word) != word;
}

// Whether the name mixes words in capitals with words in lower case.
bool MixesCases(const std::vector<std::string_view>& words) {
    return std::any_of(words.begin(), words.end(), InCapitals) &&
           std::any_of(words.begin(), words.end(), HasLowerCase);
}

}  // namespace

TAthleteNameSplitter::TAthleteNameSplitter(const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (prefix.empty()) continue;
        prefixes_.push_back(
            {UpperCaseText(prefix), static_cast<size_t>(std::count(prefix.begin(), prefix.end(), ' ')) + 1});
    }
}

bool TAthleteNameSplitter::SurnameFirst(std::string_view tag) {
    const size_t colon = tag.find(':');
    std::string_view order = colon == std::string_view::npos ? tag : tag.substr(colon + 1);
    size_t run = 0;
    while (run < order.size() && IsAsciiAlnum(order[run])) ++run;
    return UpperCaseText(order.substr(0, run)) == "LAST";
}

size_t TAthleteNameSplitter::LongestPrefix(const std::vector<std::string_view>& words, size_t from,
                                           size_t end, bool endsAtEnd) const {
    size_t longest = 0;
    for (const TPrefix& prefix : prefixes_) {
        if (prefix.Words <= longest || prefix.Words > end - from) continue;
        const size_t start = endsAtEnd ? end - prefix.Words : from;
        if (UpperWords(words, start, start + prefix.Words) == prefix.Upper) longest = prefix.Words;
    }
    return longest;
}

TSplitName TAthleteNameSplitter::SplitAthleteName(std::string_view value, std::string_view tag) const {
    if (const size_t comma = value.find(','); comma != std::string_view::npos)
        return SplitAtComma(value, comma);
    const std::vector<std::string_view> words = NameWords(value);
    const size_t n = words.size();
    if (n == 0) return {};
    const bool mixed = MixesCases(words);
    // The surname is words [from, to); the first names are the other words.
    size_t from;
    size_t to;
    if (SurnameFirst(tag)) {
        from = 0;
        const size_t prefix = n >= 3 ? LongestPrefix(words, 0, n - 1, false) : 0;
        to = prefix + 1;
        if (mixed) {
            size_t capitals = prefix;
            while (capitals < n && InCapitals(words[capitals])) ++capitals;
            if (capitals > prefix) to = capitals;
        }
    } else {
        to = n;
        size_t core = n - 1;
        if (mixed) {
            size_t capitals = n;
            while (capitals > 0 && InCapitals(words[capitals - 1])) --capitals;
            if (capitals < n) core = capitals;
        }
        from = core - (n >= 3 ? LongestPrefix(words, 0, core, true) : 0);
    }
    TSplitName name;
    name.Surname = UpperWords(words, from, to);
    name.FirstNames = from == 0 ? CapitalizedWords(words, to, n) : CapitalizedWords(words, 0, from);
    return name;
}

}  // namespace qvx::app
