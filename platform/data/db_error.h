// The dataset framework's error (`EDatabaseError`), the provider's update
// error, the silent abort, and the injectable handler that stands in for the
// application's HandleException.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os/format.h"
#include "platform/os/platform_errors.h"

namespace qvx {

class TComponent;

class EDatabaseError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

// An edit the dataset could not begin because another session holds the
// record (or its table) for a change of its own: the same dataset error,
// known by its kind so that a control can say so in plain words.
class ERecordBusyError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// An edit or delete refused because the record the dataset shows is no
// longer stored: another session deleted it since it was read. The same
// dataset error, known by its kind, so that the program can say so in its
// own words and read the dataset again.
class ERecordDeletedError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// An error of the provider's update path: the failed operation's context and
// the native code of the error it wraps.
class EUpdateError : public EDatabaseError {
  public:
    EUpdateError(const std::string& message, std::string context, int32_t errorCode,
                 int32_t previousError)
        : EDatabaseError(message),
          Context(std::move(context)),
          ErrorCode(errorCode),
          PreviousError(previousError) {}
    std::string Context;
    int32_t ErrorCode;
    int32_t PreviousError;
};

// The platform's silent abort: the operation stops and no message is shown.
class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Raises EDatabaseError. A component with a name prefixes the message with
// "<Name>: ", as the framework does.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);

template <class... A>
[[noreturn]] void DatabaseErrorFmt(std::string_view fmt, const TComponent* component,
                                   const A&... args) {
    DatabaseError(Format(fmt, args...), component);
}

// The application's exception handler: shows or records the error in flight.
// HandleException must be called inside a catch block; the default handler
// writes the message to standard error. EAbort is never handed to a handler.
using TExceptionHandler = std::function<void(TComponent* sender, std::exception_ptr error)>;
void SetExceptionHandler(TExceptionHandler handler);  // empty restores the default
void HandleException(TComponent* sender);

}  // namespace qvx
