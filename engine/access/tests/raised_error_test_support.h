// What a test body raises: the engine's native error code, or the message of
// the framework's dataset error.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"

namespace qvx::testing {

// The native code of what f raises as EQVXException (0 for none), and its message.
template <class F>
int32_t EngineErrorOf(F f, std::string* message = nullptr) {
    try {
        f();
    } catch (const EQVXException& e) {
        if (message) *message = e.what();
        return e.NativeError;
    }
    return 0;
}

// The message of the framework's dataset error f raises ("" for none).
template <class F>
std::string DatabaseErrorOf(F f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return std::string("EQVXException: ") + e.what();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "";
}

}  // namespace qvx::testing
