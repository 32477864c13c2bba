#pragma once

// The scroll area every panel puts its column in, and the rebuild of that column.

class QScrollArea;
class QString;
class QWidget;

namespace veltrane {

// A frameless area whose column takes its whole width (it never scrolls sideways) and lets the panel's
// background show through; vertical scrolling as needed.
QScrollArea* makeColumnScroll(const QString& name, QWidget* parent = nullptr);
// The same area asking to be as tall as its column up to its maximum height, so short content leaves no
// gap and long content scrolls.
QScrollArea* makeContentHeightScroll(const QString& name, QWidget* parent = nullptr);
// The same for an area of a kind of its own (one that measures or sizes itself); returns `scroll`.
QScrollArea* shapeColumnScroll(QScrollArea* scroll, const QString& name);

// Scrolls the area so that the whole of `child` (a widget in its column) shows, with `xmargin` and
// `ymargin` pixels around it where the view has room. Unlike the toolkit's own call, which shows only
// the text cursor of a field, this shows the field's whole frame.
void showWholeWidget(QScrollArea* scroll, const QWidget* child, int xmargin, int ymargin);

// Puts `next` in place of the area's column, keeping the scroll position, and makes the area as tall as
// the new column up to `maximumHeight` device-independent pixels. The old column may be running a click
// handler of its own: it is hidden now and deleted once control is back in the event loop.
void replaceScrolledColumn(QScrollArea* scroll, QWidget* next, int maximumHeight);

} // namespace veltrane
