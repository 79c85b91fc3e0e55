// What a control does in answer to Qt (a key, a click, a focus change) runs
// through RunGuarded: an error never escapes into Qt's event loop, it goes to
// the application's exception handler (HandleException, which shows the error
// box once InstallErrorBoxHandler ran); EAbort stays silent there.
#pragma once

#include <functional>

namespace qvx {

class TComponent;

// False when action raised.
bool RunGuarded(TComponent* sender, const std::function<void()>& action);

}  // namespace qvx
