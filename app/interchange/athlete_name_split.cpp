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

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

TSplitName TAthleteNameSplitter::SplitAthleteName(std::string_view value, std::string_view tag) const {
    const std::vector<std::string_view> words = NameWords(value);
    const size_t n = words.size();
    if (n == 0) return {};
    // The surname is words [from, to); the first names are the other words.
    size_t from;
    size_t to;
    if (SurnameFirst(tag)) {
        from = 0;
        to = 1;
        if (n >= 3) {
            const std::string upperValue = UpperCaseText(value);
            for (const TPrefix& prefix : prefixes_) {
                if (!upperValue.starts_with(prefix.Upper)) continue;
                if (prefix.Words < n && UpperWords(words, 0, prefix.Words) == prefix.Upper)
                    to = prefix.Words + 1;
                break;
            }
        }
    } else {
        from = n - 1;
        to = n;
        if (n >= 3) {
            for (const TPrefix& prefix : prefixes_) {
                if (prefix.Words > n - 1) continue;
                if (UpperWords(words, n - 1 - prefix.Words, n - 1) == prefix.Upper) {
                    from = n - 1 - prefix.Words;
                    break;
                }
            }
        }
    }
    TSplitName name;
    name.Surname = UpperWords(words, from, to);
    name.FirstNames = from == 0 ? CapitalizedWords(words, to, n) : CapitalizedWords(words, 0, from);
    return name;
}

}  // namespace qvx::app
