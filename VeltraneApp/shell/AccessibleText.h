#pragma once

// The accessible texts a view sets again on every refresh. QWidget::setAccessibleName and
// setAccessibleDescription announce a change to every accessibility listener even when the text is
// the one already set, so a refresh that runs each second would make a screen reader hear the same
// name each second. These set a text only when it differs, and announce it then, once.
// A label whose text changes in place (a status) tells the accessibility tree of its new text, which
// a screen reader speaks; Qt itself says only that the label's name changed, which is not spoken.

#include <QString>

class QLabel;
class QWidget;

namespace veltrane {

// Sets the widget's accessible name when it differs from the one it has; returns whether it did.
bool setAccessibleNameIfChanged(QWidget* widget, const QString& name);
// Sets the widget's accessible description when it differs from the one it has; returns whether it did.
bool setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);
// Shows a new text in the label and tells the accessibility tree that its text changed; the same
// text again changes nothing and announces nothing.
bool setLabelTextAnnounced(QLabel* label, const QString& text);

} // namespace veltrane
