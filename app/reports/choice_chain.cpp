/*
 * Holds each choice's value beside the list of choices it empties, both indexed by choice number.
 */
#include "app/reports/choice_chain.h"

#include <stdexcept>

namespace qvx::app {

TChoiceChain::TChoiceChain(size_t count, std::vector<std::vector<size_t>> empties)
    : values_(count), empties_(std::move(empties)) {
    // Choices at the end without dependants may be left out of the argument; they get empty lists
    // here.
    empties_.resize(count);
    for (const std::vector<size_t>& list : empties_)
        for (size_t emptied : list)
            if (emptied >= count) throw std::out_of_range("no such choice to empty");
}

void TChoiceChain::Change(size_t choice, const std::string& value) {
    if (values_.at(choice) == value) return;
    values_[choice] = value;
    // Emptying does not cascade, so each list must also name the indirect dependants.
    for (size_t emptied : empties_[choice]) values_[emptied].clear();
}

void TChoiceChain::Clear() {
    for (std::string& value : values_) value.clear();
}

}  // namespace qvx::app
