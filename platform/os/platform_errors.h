// The run-time errors that the original platform raised by itself (range checks,
// integer overflow, division by zero, failed conversions, invalid casts).
#pragma once

#include <stdexcept>
#include <string>

namespace qvx {

// Base of every platform error; what() is the platform's message text.
class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ERangeError : public EPlatformError {
public:
    ERangeError() : EPlatformError("Range check error") {}
};

class EIntOverflow : public EPlatformError {
public:
    EIntOverflow() : EPlatformError("Integer overflow") {}
};

class EDivByZero : public EPlatformError {
public:
    EDivByZero() : EPlatformError("Division by zero") {}
};

class EConvertError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

class EInvalidCast : public EPlatformError {
public:
    EInvalidCast() : EPlatformError("Invalid class typecast") {}
    using EPlatformError::EPlatformError;
};

}  // namespace qvx
