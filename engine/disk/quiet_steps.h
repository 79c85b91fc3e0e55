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

// Runs body, then unlock; when body fails, the clean-up steps and unlock run
// quietly in its place and the failure is passed on.
template <class Body, class Unlock, class... Steps>
void ThenUnlock(Body body, Unlock unlock, Steps... cleanUp) {
    try {
        body();
    } catch (...) {
        Quietly(cleanUp..., unlock);
        throw;
    }
    unlock();
}

}  // namespace qvx
