/*
 * Raises the framework's database errors and passes a caught exception to one shared handler, or
 * to standard error when no handler is set.
 */
#include "platform/data/db_error.h"

#include <cstdio>

#include "platform/data/component.h"

namespace qvx {

namespace {
// A function-local static is built at first use, so a handler can be installed even while other
// globals are still being initialised.
TExceptionHandler& Handler() {
    static TExceptionHandler handler;
    return handler;
}

void DefaultHandler(TComponent*, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}
}  // namespace

void Abort() {
    throw EAbort();
}

void DatabaseError(std::string_view message, const TComponent* component) {
    if (component != nullptr && !component->Name().empty())
        throw EDatabaseError(component->Name() + ": " + std::string(message));
    throw EDatabaseError(std::string(message));
}

void SetExceptionHandler(TExceptionHandler handler) {
    Handler() = std::move(handler);
}

void HandleException(TComponent* sender) {
    std::exception_ptr error = std::current_exception();
    if (!error) return;
    try {
        // Rethrown only to learn its type: EAbort ends here silently, while the rest falls through
        // with error still holding the exception.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    if (Handler())
        Handler()(sender, error);
    else
        DefaultHandler(sender, error);
}

}  // namespace qvx
