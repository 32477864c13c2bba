#pragma once

// Return and Enter on a focused button do what Space does: press it (a button that opens a menu opens
// it). The toolkit presses a button on Return only inside a dialog; the workstation's windows and
// pop-ups are not dialogs, so a keyboard user who reached a button by Tab found that Return did
// nothing. Installed once for the whole application, main thread only.

namespace veltrane {

void installReturnActivatesButtons();

} // namespace veltrane
