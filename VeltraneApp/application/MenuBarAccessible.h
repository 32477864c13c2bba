#pragma once

// What a screen reader sees of a window's menu bar: one menu item per menu title, named by its title
// without the mnemonic mark, whose "Press" (and "ShowMenu") opens the menu as a click on the title does,
// after the reader's call has returned. The toolkit's own titles offer only "ShowMenu", which readers
// that press a control's default action do not find. The open menu is the toolkit's own. Main thread
// only.

namespace veltrane {

// Installs (once) the factory that gives every menu bar that interface.
void installMenuBarAccessible();

} // namespace veltrane
