#pragma once

// What a screen reader or a switch-access tool sees of a one-line text field, and what it can do with
// it. The toolkit's own interface puts text given through the accessibility interfaces (the whole text
// as the field's value, or a piece replaced, inserted or deleted through its editable text) into the
// field as if the program had set it: the field's owner, which listens to the trader's edits, never
// hears of it. Here every such change goes into the field as typed text does, through the same
// selection, insertion and deletion, so the field's length limit and validator apply and the owner
// hears the edit as it hears typing. A read-only or disabled field takes nothing. A password field
// shows its length only. Main thread only.

namespace veltrane {

// Installs (once) the factory that gives every one-line text field that interface.
void installLineEditAccessible();

} // namespace veltrane
