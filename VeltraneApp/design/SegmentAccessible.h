#pragma once

// What a screen reader sees of a segment of a choice of one drawn as buttons (the ticket's side and
// order kind, a panel's mode switch): a radio button, checked while it is the chosen segment, whose one
// action (the toggle) chooses it exactly as a click does. The owner keeps deciding which segment is
// chosen and tells it with setSegmentChosen(); the button's own checkable state stays off, so a click
// never changes the choice before the owner has taken it. Main thread only.

class QAbstractButton;

namespace veltrane {

// Marks the button as a segment (installing, once, the factory that gives segments their interface),
// chosen or not.
void markSegment(QAbstractButton* button, bool chosen);

// Whether the button is a segment.
bool isSegment(const QAbstractButton* button);

// Sets whether the segment is the chosen one; a change is announced to assistive technology. Does
// nothing for a button that is not a segment.
void setSegmentChosen(QAbstractButton* button, bool chosen);

} // namespace veltrane
