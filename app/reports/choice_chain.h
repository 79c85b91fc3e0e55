// A selection window's choices in the order the user meets them, each a
// combo's value (a code as text, empty while nothing is chosen), and which
// choices a change empties: changing a choice to another value empties the
// choices that depend on it (a championship belongs to a games, a round to
// an event and category, ...). Choosing or emptying changes no row of the
// database.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvx::app {

class TChoiceChain {
  public:
    // empties[i]: the choices a change of choice i empties.
    TChoiceChain(size_t count, std::vector<std::vector<size_t>> empties);

    const std::string& Value(size_t choice) const { return values_.at(choice); }
    bool Chosen(size_t choice) const { return !Value(choice).empty(); }
    // Sets the choice; when the value differs from the one before, empties
    // the choices that depend on it.
    void Change(size_t choice, const std::string& value);
    // Empties every choice (the window's activation).
    void Clear();

  private:
    std::vector<std::string> values_;
    std::vector<std::vector<size_t>> empties_;
};

}  // namespace qvx::app
