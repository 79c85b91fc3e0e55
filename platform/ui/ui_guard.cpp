/*
 * Turns an exception of any type into a false result, calling HandleException while it is still
 * being handled.
 */
#include "platform/ui/ui_guard.h"

#include "platform/data/db_error.h"

namespace qvx {

bool RunGuarded(TComponent* sender, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        HandleException(sender);
        return false;
    }
}

}  // namespace qvx
