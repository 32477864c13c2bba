#pragma once

// Labels for texts that may come from outside (market names, venue errors, wallet names): they are
// always shown as written, never read as rich text.

class QColor;
class QLabel;
class QWidget;

namespace veltrane {

// A new label of the parent that shows its text as plain text.
QLabel* plainTextLabel(QWidget* parent);

// Draws the widget's text (a label's or a button's) in the given colour.
void setTextColor(QWidget* widget, const QColor& color);

} // namespace veltrane
