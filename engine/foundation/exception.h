// The engine's one error type: a native error code and a message that ends in
// " - Native error: " and the code with at least five digits.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/os/format.h"

namespace qvx {

// The text of the engine's errors for a missing object or buffer.
constexpr const char* kNilPointerMessage = "Nil pointer occured";

class EQVXException : public std::exception {
public:
    // Message := Msg + " - Native error: " + the code as "%.5d".
    EQVXException(int32_t errorCode, std::string_view msg);

    // Fills the template with the arguments; a template that cannot be filled is
    // kept raw and followed by " Arguments are invalid!".
    template <class... A>
    static EQVXException CreateFmt(int32_t errorCode, std::string_view fmt, const A&... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(int32_t{0})};
        return FromTemplate(errorCode, fmt, std::span<const FormatArg>(list, sizeof...(A)));
    }

    static EQVXException FromTemplate(int32_t errorCode, std::string_view fmt,
                                      std::span<const FormatArg> args);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }

    int32_t NativeError;

private:
    std::string message_;
};

}  // namespace qvx
