#pragma once

#include <functional>

class QEvent;
class QWidget;

namespace veltrane {

// A view inside a window hears of the window's activation as WindowActivate and WindowDeactivate;
// ActivationChange reaches only a view that is a window itself. After any of them, `apply` is called
// with whether the view's window is now the active one. It runs after the event, not inside it: a
// window deactivates as it closes, and nothing may be made under a window that is going. It is not
// called once the view is gone.
void followWindowActivation(QWidget& view, const QEvent& event, std::function<void(bool active)> apply);

}  // namespace veltrane
