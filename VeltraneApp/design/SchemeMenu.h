#pragma once

// Menus in the colours of the window they open from. A menu is a window of its own, and the toolkit
// gives a window the application's palette rather than its parent's: without this, a menu opened in a
// window of the dark scheme is drawn light. Main thread only.

class QMenu;
class QWidget;

namespace veltrane {

// A new menu of `parent` that takes the palette (and font) of `parent` and follows it.
QMenu* makeSchemeMenu(QWidget* parent);

// Makes an existing menu (one a menu bar made, say) take and follow its parent's palette and font.
void followParentScheme(QMenu* menu);

} // namespace veltrane
