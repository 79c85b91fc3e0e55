// Clean-up after a failure: each step runs on its own, whatever the others
// did, and none of their failures replaces the one that started it.
#pragma once

namespace qvx {

// Runs each step in turn, ignoring its failure.
template <class... Steps>
void Quietly(Steps... steps) noexcept {
    (
        [&] {
            try {
                steps();
            } catch (...) {
            }
        }(),
        ...);
}

}  // namespace qvx
