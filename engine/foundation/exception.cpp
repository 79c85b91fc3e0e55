/*
 * Builds exceptions whose message ends with the native error code.
 */
#include "engine/foundation/exception.h"

namespace qvx {

// Codes are zero-padded to five digits: 42 ends as 00042.
EQVXException::EQVXException(int32_t errorCode, std::string_view msg)
    : NativeError(errorCode),
      message_(std::string(msg) + " - Native error: " + Format("%.5d", errorCode)) {}

EQVXException EQVXException::FromTemplate(int32_t errorCode, std::string_view fmt,
                                          std::span<const FormatArg> args) {
    std::string text;
    try {
        text = FormatText(fmt, args);
    } catch (...) {
        // A formatting failure must not replace the original error, so the raw template is kept.
        text = std::string(fmt) + " Arguments are invalid!";
    }
    return EQVXException(errorCode, text);
}

}  // namespace qvx
