// The application's own error: a failure of the application's files (the
// data folder, Settings.ini, the password file, the command line) that a
// window shows in its error box. what() is the text to show; it never holds a
// secret.
#pragma once

#include <stdexcept>
#include <string>

namespace qvx::app {

class EAppError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "<what> \"<path>\": <the system's message for errorNumber>".
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int errorNumber);

}  // namespace qvx::app
