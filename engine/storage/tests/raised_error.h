// What an engine call raised, for tests that compare codes and messages.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/exception.h"

namespace qvx::testing {

// The code and message of what the call raised (0 and "" when nothing).
struct RaisedError {
    int32_t Code = 0;
    std::string Message;
};

template <class F>
RaisedError Raise(F call) {
    try {
        call();
    } catch (const EQVXException& e) {
        return {e.NativeError, e.Message()};
    }
    return {};
}

// The code of what the call raised; 0 when nothing.
template <class F>
int32_t ErrorCode(F call) {
    return Raise(call).Code;
}

}  // namespace qvx::testing
