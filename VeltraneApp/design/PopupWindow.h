#pragma once

// What every pop-up window of the workstation (a popover under a button) shares: a name for screen
// readers, which see it as a window of the application, and the shortcuts of the window it opens
// from. A pop-up holds the keyboard while it is open, and the toolkit gives a window's shortcuts
// (Ctrl+Q, Ctrl+W) only to that window: without them the trader's Quit did nothing until the pop-up
// was closed. Call once the pop-up has its parent. Main thread only.

class QString;
class QWidget;

namespace veltrane {

void preparePopupWindow(QWidget* popup, const QString& name);

} // namespace veltrane
