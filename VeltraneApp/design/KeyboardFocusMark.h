#pragma once

// The keyboard's place, shown the same way in every window: when a control takes the focus from the
// keyboard (Tab, Shift+Tab, a shortcut, or a screen reader's focus request), a ring in the window's text
// colour is drawn round it, above everything else in its window, following it as it moves or is
// resized; a click that focuses a control takes the ring away. Scroll areas that only hold other
// controls are no Tab stops of their own (a reader would find an unnamed stop that does nothing);
// Tabbing into their content scrolls it into view. Installed once for the whole application. Main
// thread only.

class QWidget;

namespace veltrane {

// Installs the application-wide focus ring and the scroll-area rule (once; later calls do nothing).
void installKeyboardFocusMark();

// The ring's widget in `window` while it shows, else null (for tests).
QWidget* keyboardFocusMark(const QWidget* window);

} // namespace veltrane
