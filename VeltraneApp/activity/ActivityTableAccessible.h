#pragma once

// What a screen reader sees of an activity table. The toolkit's own table interface knows only cells,
// whose one action ("Toggle") selects a cell of a table that selects nothing, so the buttons drawn in
// a cell (an order's Cancel, a position's Market and Limit, a balance's Send) could not be pressed
// without a pointer. Its children are the column headers, then each row's cells: a row reads as exactly
// its columns, with no row header (the rows have none) before them; the view's focus events number a
// cell the same way. A cell that draws buttons has one child per button: a push button
// named by its title, described by the cell's help, disabled while its gate is closed, whose "Press"
// does what a click on it does. Every answer reads the model as it is now; a cell follows its record
// through insertions and removals and reports itself invalid once the record is gone. Main thread only.

class QModelIndex;

namespace veltrane {

// The number of the cell at `index` among the table's accessible children (-1 for no cell).
int activityTableChildNumber(const QModelIndex& index);

// Installs (once) the factory that gives every ActivityTableView that interface.
void installActivityTableAccessible();

} // namespace veltrane
