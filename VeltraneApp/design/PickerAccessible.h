#pragma once

// What a screen reader sees of a picker: a combo box named by its caption (the widget's accessible
// name; the toolkit's own combo box is named by the entry it shows), whose value is the chosen entry,
// with one list item per entry. The picker's "Press" opens its list after the reader's call has
// returned (the toolkit's "ShowMenu" runs the menu inside the call, leaving the reader waiting); an
// entry's "Press" chooses it exactly as choosing it from the open list does. Pickers are the toolkit's
// combo boxes that cannot be typed into and the tool buttons that open a menu of choices. Main thread
// only.

class QToolButton;

namespace veltrane {

// Installs (once) the factory that gives the pickers that interface.
void installPickerAccessible();

// Marks a tool button that opens a menu as a picker of one entry of that menu: the index shown is its
// chosen entry (-1: none).
void setPickerSelection(QToolButton* picker, int index);

} // namespace veltrane
