#pragma once

// What a screen reader sees of the sidebar's list: a list whose children are its entries, by model
// row. A market row is a list item named by its accessible text, selected while its market is the
// selected one and focused while the keyboard is on it; its default action, "Press", opens the market
// as a click does, and "SetFocus" puts the keyboard on it. The empty-list text and the drop zone are
// plain text. Every answer reads the list as it is now, so a child never describes an older row.
// Main thread only.

namespace veltrane {

// Installs (once) the factory that gives every SidebarListView that interface.
void installSidebarListAccessible();

} // namespace veltrane
