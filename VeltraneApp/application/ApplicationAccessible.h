#pragma once

// What a screen reader sees at the application's top: every window, pop-ups included. The toolkit
// leaves its pop-up windows (the account pop-up, the slippage editor, the tray's pop-up, an open
// menu) out of the application's children, so a reader that walks the tree never finds their
// controls; here each pop-up on show is a window of the application after the others, and a pop-up
// of the workstation's own (not a menu) is a window named by its accessible name. Installed before
// the application object is made (the application's interface is made once, at the first question).
// Main thread only.

namespace veltrane {

void installApplicationAccessible();

} // namespace veltrane
