// What a window over records does when it closes, whichever way (its close
// box, Escape, Alt+F4, the program's quit): nothing typed is dropped without
// a word. The focused box is written first, as leaving it would; then the
// window's pending changes are stored. When the box or a store refuses, the
// reason is shown with kDropChangeQuestion: Yes drops the typing and the
// changes and lets the window close, No goes back to them as typed.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

namespace qvx::app {

// What closing a window asks when what it holds cannot be stored.
inline constexpr const char* kDropChangeQuestion = "Drop the change and close the window?";

// Whether window may close now (above). store stores the pending changes
// and returns the words of a refusal, or nullopt when all is stored; it
// may also refuse by raising (EAbort when the reason has been shown, any
// other error is shown in its own words). drop cancels what store left
// pending; when it raises, the error is shown and the window stays.
bool StoreOrAskOnClose(QWidget& window, const std::function<std::optional<QString>()>& store,
                       const std::function<void()>& drop);

}  // namespace qvx::app
