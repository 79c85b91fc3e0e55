/*
 * Joins the failed action, the quoted path and strerror's text into one exception.
 */
#include "app/core/app_error.h"

#include <cstring>

namespace qvx::app {

void RaiseFileError(const std::string& what, const std::string& path, int errorNumber) {
    throw EAppError(what + " \"" + path + "\": " + std::strerror(errorNumber));
}

}  // namespace qvx::app
