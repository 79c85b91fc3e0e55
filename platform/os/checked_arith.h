// Integer arithmetic that raises the platform's errors instead of overflowing.
#pragma once

#include <concepts>
#include <limits>
#include <utility>

#include "platform/os/platform_errors.h"

namespace qvx {

template <std::integral T>
T CheckedAdd(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

template <std::integral T>
T CheckedSub(T a, T b) {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

template <std::integral T>
T CheckedMul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

// Integer division as the platform did it: division by zero and MIN / -1 are errors.
template <std::integral T>
T CheckedDiv(T a, T b) {
    if (b == 0) throw EDivByZero();
    if constexpr (std::is_signed_v<T>) {
        if (a == std::numeric_limits<T>::min() && b == -1) throw EIntOverflow();
    }
    return a / b;
}

template <std::integral T>
T CheckedMod(T a, T b) {
    if (b == 0) throw EDivByZero();
    if constexpr (std::is_signed_v<T>) {
        if (b == -1) return 0;
    }
    return a % b;
}

// Narrowing that must not lose the value: a range error otherwise.
template <std::integral To, std::integral From>
To CheckedNarrow(From v) {
    if (!std::in_range<To>(v)) throw ERangeError();
    return static_cast<To>(v);
}

}  // namespace qvx
