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

// Floating-point faults the platform's FPU settings turned into exceptions.
class EInvalidOp : public EPlatformError {
public:
    EInvalidOp() : EPlatformError("Invalid floating point operation") {}
};

class EZeroDivide : public EPlatformError {
public:
    EZeroDivide() : EPlatformError("Floating point division by zero") {}
};

class EOverflow : public EPlatformError {
public:
    EOverflow() : EPlatformError("Floating point overflow") {}
};

// The platform's conversion messages.
inline EConvertError InvalidIntegerError(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid integer value");
}
inline EConvertError InvalidFloatError(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid floating point value");
}
inline EConvertError InvalidDateError(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid date");
}
inline EConvertError InvalidTimeError(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid time");
}
inline EConvertError InvalidDateTimeError(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid date and time");
}
inline EConvertError DateEncodeError() { return EConvertError("Invalid argument to date encode"); }
inline EConvertError TimeEncodeError() { return EConvertError("Invalid argument to time encode"); }

// A file that could not be opened or created: its name and the system's reason.
class EFOpenError : public EPlatformError {
public:
    EFOpenError(const std::string& fileName, const std::string& reason)
        : EPlatformError("Cannot open file \"" + fileName + "\". " + reason) {}
};

class EFCreateError : public EPlatformError {
public:
    EFCreateError(const std::string& fileName, const std::string& reason)
        : EPlatformError("Cannot create file \"" + fileName + "\". " + reason) {}
};

// A position outside a list.
class EListError : public EPlatformError {
public:
    explicit EListError(long long index)
        : EPlatformError("List index out of bounds (" + std::to_string(index) + ")") {}
};

class EInvalidCast : public EPlatformError {
public:
    EInvalidCast() : EPlatformError("Invalid class typecast") {}
    using EPlatformError::EPlatformError;
};

}  // namespace qvx
