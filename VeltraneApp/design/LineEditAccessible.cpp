/*
 * Supplies Qt's accessibility layer with an element for each line edit, through a factory that Qt
 * calls per object. The element keeps no copy of the text and reads the field on each call.
 * Content is read through shown(), where the echo mode decides what is given out, and changes to
 * the text go through type(). Ranges from outside pass through clamped() first, so reading,
 * selecting and editing treat odd offsets alike.
 */
#include "VeltraneApp/design/LineEditAccessible.h"

#include <algorithm>
#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

namespace veltrane {

namespace {

// The field's caret rectangle, which the toolkit keeps to its subclasses.
struct CaretRect : QLineEdit {
    // A protected member may be named through the derived class, and the resulting pointer has
    // type member of QLineEdit, so it can be applied to any line edit. No CaretRect object is ever
    // created.
    static QRect of(const QLineEdit* field) { return (field->*(&CaretRect::cursorRect))(); }
};

class LineEditElement final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    explicit LineEditElement(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The interfaces are separate base classes at different addresses inside the object. The
        // cast has to pick the right one before the type is lost in void*.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        QString value;
        if (kind == QAccessible::Value) value = shown();
        // An empty value falls back to the base class's answer, and the placeholder serves as the
        // description only when the base class has none.
        if (value.isEmpty()) value = QAccessibleWidget::text(kind);
        if (value.isEmpty() && kind == QAccessible::Description) value = field()->placeholderText();
        return value;
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        type(0, int(field()->text().size()), text);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QLineEdit* edit = field();
        state.readOnly = edit->isReadOnly();
        state.editable = !edit->isReadOnly();
        // Every echo mode other than Normal counts as a password field, NoEcho included.
        state.passwordEdit = edit->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    // MARK: text

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A line edit has at most one selection, so index 0 is the only valid one. Other indices
        // report an empty range here and are ignored by the methods that change the selection.
        if (index != 0 || !field()->hasSelectedText()) return;
        *start = field()->selectionStart();
        *end = field()->selectionEnd();
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) field()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        const auto [from, to] = clamped(start, end);
        // The interface speaks in start and end, the field in start and length: 3 to 7 becomes
        // start 3, length 4.
        field()->setSelection(from, to - from);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const auto [from, to] = clamped(start, end);
        return shown().mid(from, to - from);
    }
    // Counts the real text even where shown() is empty. With NoEcho a caller therefore learns the
    // length, while text() returns nothing for any range.
    int characterCount() const override { return int(field()->text().size()); }
    QRect characterRect(int offset) const override {
        // An offset at or past the end clamps to an empty range, as does any offset with NoEcho,
        // and the result is an empty rectangle.
        const QString character = text(offset, offset + 1);
        if (character.isEmpty()) return {};
        // From the caret: the advance of the text between the caret and the character.
        const QFontMetrics metrics(field()->font());
        const QString shownText = shown();
        const int caret = field()->cursorPosition();
        // With 8 pixel characters and the caret at 5, offset 2 gives before = 16 and upTo = 40, so
        // the character starts 24 pixels left of the caret. Offset 7 gives 40 and 56, so it starts
        // 16 pixels to the right. Measuring from the caret takes in the field's horizontal
        // scrolling.
        const int before = metrics.horizontalAdvance(shownText.left(std::min(offset, caret)));
        const int upTo = metrics.horizontalAdvance(shownText.left(std::max(offset, caret)));
        const QRect at = CaretRect::of(field());
        const int x = at.center().x() + (offset < caret ? before - upTo : upTo - before);
        const QRect local(x, at.top(), metrics.horizontalAdvance(character), at.height());
        return QRect(field()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        const auto [from, to] = clamped(start, end);
        // The field scrolls to keep its caret visible, so the caret visits the end and then the
        // start. The start comes last and stays in view when the range is wider than the field.
        // The caret is left there and any selection is dropped.
        field()->setCursorPosition(to);
        field()->setCursorPosition(from);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // MARK: editable text

    void deleteText(int start, int end) override { type(start, end, {}); }
    void insertText(int offset, const QString& text) override { type(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { type(start, end, text); }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }

    // The text as the field shows it: a password field's as one mark per character, none without echo.
    QString shown() const {
        const QLineEdit* edit = field();
        switch (edit->echoMode()) {
        case QLineEdit::Normal: return edit->text();
        case QLineEdit::NoEcho: return {};
        default: return QString(edit->text().size(), QLatin1Char('*'));
        }
    }

    std::pair<int, int> clamped(int start, int end) const {
        const int count = characterCount();
        // A negative end means the end of the text, and a start past the end gives an empty range.
        // With 5 characters, (2, -1) becomes (2, 5), (7, 9) becomes (5, 5) and (4, 2) becomes (2,
        // 2). Since end is at least 0 by now, the bounds given to std::clamp are in order.
        if (end < 0 || end > count) end = count;
        start = std::clamp(start, 0, end);
        return {start, end};
    }

    // Replaces the characters from `start` to `end` with `text` as typing over a selection does.
    void type(int start, int end, const QString& text) {
        QLineEdit* edit = field();
        // insert() and del() work on a read-only field too, so the refusal has to come here,
        // before the selection is touched.
        if (edit->isReadOnly() || !edit->isEnabled()) return;
        const auto [from, to] = clamped(start, end);
        // An empty range only moves the caret to `from`, which is how insertText() picks its
        // place. Replacing 1 to 3 of "abcd" with "xy" selects "bc", and insert() turns the text
        // into "axyd".
        edit->setSelection(from, to - from);
        if (!text.isEmpty()) {
            edit->insert(text);
        } else if (to > from) {
            // With nothing selected, del() would remove the character after the caret, so an empty
            // range must not get here.
            edit->del();
        }
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* field = qobject_cast<QLineEdit*>(object);
    // A spin box's own field is read through the spin box, as the toolkit does.
    if (field == nullptr || field->objectName() == QLatin1String("qt_spinbox_lineedit")) return nullptr;
    return new LineEditElement(field);
}

} // namespace

void installLineEditAccessible() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
