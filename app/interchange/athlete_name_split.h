// SplitAthleteName: an athlete's name as written in a result file, split into
// the surname (in capitals) and the first names (each word with a capital
// first letter, the rest as written), with the surname prefixes of the
// import settings ("Van", "De La", ...).
//
// Words: a tab, space, ";" or "," ends a word and starts the next, so two in
// a row leave an empty word; the name is every word before the first empty
// one (a name of more than ten words keeps all of them).
//
// The order comes from the tag: its text after the first ":" (the whole tag
// without one); when its leading run of letters and digits is "LAST" in
// capitals, the surname comes first, otherwise the first names do.
//
// Surname first: with fewer than three words, or when the name begins
// (ignoring case) with none of the prefixes, the surname is the first word.
// Otherwise the first prefix in order that the name begins with decides: when
// the name's leading words are that prefix's words and another word follows,
// the surname is those words and that word; else it is the first word
// ("Van Dijk Jan": VAN DIJK, Jan; "Dennis Smith Jo" begins with "De" but its
// first word is not "De": DENNIS, Smith Jo).
//
// First names first: with three words or more, the first prefix in order
// whose words equal (ignoring case) the words just before the last word makes
// those words and the last word the surname; otherwise, and with fewer than
// three words, the surname is the last word. The first names are the words
// before the surname.
//
// Prefixes are compared by their upper-case forms; a prefix's word count is
// its spaces plus one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

struct TSplitName {
    std::string Surname;
    std::string FirstNames;
};

class TAthleteNameSplitter {
  public:
    // The non-empty prefixes, in the order they are tried.
    explicit TAthleteNameSplitter(const std::vector<std::string>& prefixes);

    TSplitName SplitAthleteName(std::string_view value, std::string_view tag) const;

    // Whether the tag asks for the surname first.
    static bool SurnameFirst(std::string_view tag);

  private:
    struct TPrefix {
        std::string Upper;  // the prefix in upper case
        size_t Words;       // its spaces plus one
    };
    std::vector<TPrefix> prefixes_;
};

}  // namespace qvx::app
